// identify and list: what the headers and the directory say, no member's
// data read.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "mdtprs/commands.h"
#include "mdtprs/data_output.h"
#include "mdtprs/json_text.h"
#include "mdtprs/member_text.h"
#include "mdtprs/messages.h"
#include "mdtprs/operand.h"
#include "mdtprs/selection.h"
#include "system/platform.h"
#include "text/shown_name.h"

namespace {

template <typename Number>
void add_number(std::string& line, Number n) {
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
    line.append(digits, static_cast<size_t>(r.ptr - digits));
}

// Printable ASCII but the backslash: the name's listed form and its raw
// form are its bytes as they stand (most names are such).
bool plain_name(const uint8_t* name, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (name[i] < 0x20 || name[i] >= 0x7f || name[i] == '\\') {
            return false;
        }
    }
    return true;
}

// A listing's row after `line`, built in place, numbers by to_chars: a
// listing of millions of members spent most of its time in temporaries and
// printf. --raw-names shows the bytes, and so no name lacks its form.
void add_list_line(std::string& line, mdtprs_format format, const mdtprs_member& m,
                   const MdtprsOptions& o) {
    bool raw_name = (m.flags & MDTPRS_MEMBER_RAW_NAME) != 0;
    add_number(line, m.index);
    line += '\t';
    if (plain_name(m.name, m.name_len)) {
        line.append(reinterpret_cast<const char*>(m.name), m.name_len);
    } else if (o.raw_names) {
        line += escaped_raw_name(member_bytes(m));
        raw_name = false;
    } else {
        line += listed_name(m);
    }
    line += '\t';
    add_number(line, m.offset);
    line += '\t';
    add_number(line, m.packed);
    if (format == MDTPRS_FORMAT_MDT) {
        line += '\t';
        add_number(line, m.unpacked);
    }
    line += '\t';
    add_flag_list(line, m, raw_name);
    line += '\n';
}

// The same fields for both formats: `size` the member's length as
// extracted, `packed` the bytes its data takes in the archive (a PRS
// member's stored length for both).
std::string json_member(const mdtprs_member& m) {
    nlohmann::ordered_json j;
    j["index"] = m.index;
    add_json_name(j, m);
    j["offset"] = m.offset;
    j["size"] = m.unpacked;
    j["packed"] = m.packed;
    j["flags"] = json_flags(m);
    return json_dump(j);
}

// --- the table a terminal gets ---

// A length as a person reads it: bytes below 1 KiB, else KiB, MiB, GiB
// and TiB (of 1024) with one decimal; `exact` (--bytes): the number.
std::string human_size(int64_t n, bool exact) {
    if (exact || (n > -1024 && n < 1024)) {
        std::string out;
        add_number(out, n);
        return exact ? out : out + " B";
    }
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(n < 0 ? -n : n) / 1024;
    size_t unit = 0;
    // 1023.96 KiB would be shown 1024.0 KiB: it is 1.0 MiB.
    while (v >= 1023.95 && unit + 1 < sizeof UNITS / sizeof UNITS[0]) {
        v /= 1024;
        ++unit;
    }
    char text[32];
    (void)std::snprintf(text, sizeof text, "%s%.1f %s", n < 0 ? "-" : "", v, UNITS[unit]);
    return text;
}

// One letter a flag, in the order of the piped rows' words; '.' for a flag
// not set, as 7z's attributes are shown.
constexpr char FLAG_LETTERS[] = "rdsnbm";
const char* const FLAG_WORDS[] = {"refused", "duplicate", "short",
                                  "negative", "raw-name", "meets-reading"};
constexpr size_t FLAG_COUNT = sizeof FLAG_WORDS / sizeof FLAG_WORDS[0];

unsigned flag_bits(const mdtprs_member& m, bool raw_name) {
    const unsigned f = m.flags;
    return ((f & MDTPRS_MEMBER_REFUSED) != 0 ? 1u : 0u) |
           ((f & MDTPRS_MEMBER_DUPLICATE) != 0 ? 2u : 0u) |
           ((f & MDTPRS_MEMBER_SHORT) != 0 ? 4u : 0u) |
           ((f & MDTPRS_MEMBER_NEGATIVE) != 0 ? 8u : 0u) | (raw_name ? 16u : 0u) |
           ((f & MDTPRS_MEMBER_MEETS_READING) != 0 ? 32u : 0u);
}

size_t digits_of(int64_t n) {
    std::string s;
    add_number(s, n);
    return s.size();
}

void pad_left(std::string& line, const std::string& field, size_t width) {
    if (field.size() < width) {
        line.append(width - field.size(), ' ');
    }
    line += field;
}

// The widths come from the survey, so that rows are written as they come
// (a listing of millions of members keeps none of them): the index by the
// member count, the offset by the file's size.
struct Table {
    size_t index_width = 5;
    size_t size_width = 10;
    size_t offset_width = 6;
    bool exact = false;
    int64_t size_total = 0;
    int64_t packed_total = 0;
    unsigned flags_seen = 0;
};

Table table_for(const mdtprs_info& info, const MdtprsOptions& o) {
    Table t;
    t.exact = o.bytes;
    t.size_width = o.bytes ? 11 : 10;
    const uint32_t count = info.format == MDTPRS_FORMAT_PRS && info.entries > info.member_count
                               ? info.entries
                               : info.member_count;
    t.index_width = std::max(t.index_width, digits_of(count));
    t.offset_width = std::max(t.offset_width, digits_of(info.size > 0 ? info.size : 9999999999));
    return t;
}

std::string table_header(const Table& t) {
    std::string line;
    pad_left(line, "INDEX", t.index_width);
    line += "  FLAGS   ";
    pad_left(line, "SIZE", t.size_width);
    line += "  ";
    pad_left(line, "PACKED", t.size_width);
    line += "  ";
    pad_left(line, "OFFSET", t.offset_width);
    line += "  NAME\n";
    return line;
}

void add_table_line(std::string& line, Table& t, const mdtprs_member& m, const MdtprsOptions& o) {
    bool raw_name = (m.flags & MDTPRS_MEMBER_RAW_NAME) != 0;
    std::string name;
    if (plain_name(m.name, m.name_len)) {
        name.assign(reinterpret_cast<const char*>(m.name), m.name_len);
    } else if (o.raw_names) {
        name = escaped_raw_name(member_bytes(m));
        raw_name = false;
    } else {
        name = listed_name(m);
    }
    std::string field;
    add_number(field, m.index);
    pad_left(line, field, t.index_width);
    line += "  ";
    const unsigned bits = flag_bits(m, raw_name);
    t.flags_seen |= bits;
    for (size_t i = 0; i < FLAG_COUNT; ++i) {
        line += (bits & (1u << i)) != 0 ? FLAG_LETTERS[i] : '.';
    }
    line += "  ";
    pad_left(line, human_size(m.unpacked, t.exact), t.size_width);
    line += "  ";
    pad_left(line, human_size(m.packed, t.exact), t.size_width);
    line += "  ";
    field.clear();
    add_number(field, m.offset);
    pad_left(line, field, t.offset_width);
    line += "  ";
    line += name;
    line += '\n';
    t.size_total += m.unpacked;
    t.packed_total += m.packed;
}

// The table's last lines: the totals, and what the letters of the flags
// seen stand for.
std::string table_footer(const Table& t, size_t count) {
    std::string line;
    add_number(line, count);
    line += count == 1 ? " member, " : " members, ";
    line += human_size(t.size_total, t.exact);
    line += t.exact ? " bytes, " : ", ";
    line += human_size(t.packed_total, t.exact);
    line += t.exact ? " bytes packed\n" : " packed\n";
    if (t.flags_seen != 0) {
        line += "flags:";
        for (size_t i = 0; i < FLAG_COUNT; ++i) {
            if ((t.flags_seen & (1u << i)) != 0) {
                line += ' ';
                line += FLAG_LETTERS[i];
                line += ' ';
                line += FLAG_WORDS[i];
                line += ',';
            }
        }
        line.back() = '\n';
    }
    return line;
}

// Rows are given out some 64 KiB at a time.
constexpr size_t ROWS_OUT = size_t{64} * 1024;

struct Listing {
    mdtprs_format format;
    const MdtprsOptions* o;
    Selection* sel;
    size_t count = 0;
    std::string rows;  // not yet given out
    Table* table;      // null: the piped rows
};

void rows_out(Listing& l) {
    write_data(l.rows);
    l.rows.clear();
}

void list_member(void* context, const mdtprs_member* m) {
    Listing& l = *static_cast<Listing*>(context);
    // No pattern (the most listings): no call a member.
    if (!l.sel->patterns.empty() && !selection_takes(*l.sel, *m)) {
        return;
    }
    if (l.o->json) {
        write_data((l.count == 0 ? "\n" : ",\n") + json_member(*m));
    } else if (l.table != nullptr) {
        add_table_line(l.rows, *l.table, *m, *l.o);
        if (l.rows.size() >= ROWS_OUT) {
            rows_out(l);
        }
    } else {
        add_list_line(l.rows, l.format, *m, *l.o);
        if (l.rows.size() >= ROWS_OUT) {
            rows_out(l);
        }
    }
    ++l.count;
}

// The rows of the archive open. False where the walk cannot be made
// (reported).
bool list_members(const ArchiveHandle& a, const std::string& path, const mdtprs_info& info,
                  const MdtprsOptions& o, Selection& sel, bool table, std::string* error) {
    Table t = table_for(info, o);
    Listing l{info.format, &o, &sel, 0, {}, table ? &t : nullptr};
    if (table) {
        l.rows = table_header(t);
    }
    const mdtprs_status s = mdtprs_list(a.get(), list_member, &l);
    if (table && s == MDTPRS_OK) {
        l.rows += table_footer(t, l.count);
    }
    rows_out(l);
    if (s != MDTPRS_OK) {
        if (error != nullptr) {
            *error = archive_error_reason(a);
        }
        say_archive_error(a, path);
        return false;
    }
    return true;
}

}  // namespace

Status identify_command(const MdtprsOptions& o) {
    Status status = STATUS_OK;
    const ArchiveHandle a;
    JsonRun json = json_run_begin(o.json);
    for (const std::string& path : o.operands) {
        mdtprs_info info{};
        (void)open_operand(a, path, o.format, OperandUse::IDENTIFY, info);
        const mdtprs_format f = info.identified;
        if (f == MDTPRS_FORMAT_UNKNOWN) {
            status = STATUS_REFUSED;
        }
        const std::string note = info.note;
        const uint32_t members = f == MDTPRS_FORMAT_UNKNOWN ? 0 : info.member_count;
        if (o.json) {
            nlohmann::ordered_json j;
            add_json_path(j, "file", path);
            j["format"] = format_name(f);
            j["members"] = members;
            j["note"] = note;
            json_run_element(json, json_dump(j));
        } else {
            write_data(escaped_name(path) + "\t" + format_name(f) + "\t" + std::to_string(members) +
                       "\t" + (note.empty() ? "-" : note) + "\n");
        }
    }
    json_run_end(json);
    return status;
}

Status list_command(const MdtprsOptions& o) {
    Status status = STATUS_OK;
    // ARCHIVE [MEMBER...], or with --each ARCHIVE... (each headed where
    // there are several).
    const std::vector<std::string> archives =
        o.each ? o.operands : std::vector<std::string>{o.operands[0]};
    Selection sel = selection_of(
        o.each ? std::vector<std::string>{}
               : std::vector<std::string>{o.operands.begin() + 1, o.operands.end()},
        o.match_case);
    const bool headed = archives.size() > 1;
    // A person's table on a terminal; piped, the rows a script reads.
    const bool table = !o.json && platform_stdout_is_terminal();
    const ArchiveHandle a;
    JsonRun json = json_run_begin(o.json);
    bool first = true;
    for (const std::string& path : archives) {
        mdtprs_info info{};
        const bool taken = open_operand(a, path, o.format, OperandUse::LIST, info);
        if (!taken) {
            status = STATUS_REFUSED;
        }
        if (o.json) {
            const mdtprs_format f = taken ? info.format : MDTPRS_FORMAT_UNKNOWN;
            nlohmann::ordered_json j;
            add_json_path(j, "archive", path);
            j["format"] = format_name(f);
            j["size"] = info.size;
            j["note"] = info.note;
            // Both fields in both formats, null where the format has none.
            j["tail"] = f == MDTPRS_FORMAT_MDT ? nlohmann::ordered_json(info.tail) : nullptr;
            j["entries"] = f == MDTPRS_FORMAT_PRS ? nlohmann::ordered_json(info.entries) : nullptr;
            std::string error = taken ? std::string() : archive_error_reason(a);
            json_run_element(json, json_open_array(j, "members"));
            if (taken && !list_members(a, path, info, o, sel, false, &error)) {
                status = STATUS_REFUSED;
            }
            const nlohmann::ordered_json e =
                error.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(error);
            write_data("],\"error\":" + json_dump(e) + "}");
        } else if (taken) {
            if (headed) {
                write_data((first ? "" : "\n") + escaped_name(path) + ":\n");
            }
            if (!list_members(a, path, info, o, sel, table, nullptr)) {
                status = STATUS_REFUSED;
            }
        }
        first = false;
        if (status == STATUS_OK && !o.each) {
            status = selection_unmatched(sel, path);
        }
    }
    json_run_end(json);
    return status;
}
