// identify and list: what the headers and the directory say, no member's
// data read.
#include <charconv>
#include <string>
#include <vector>

#include "mdtprs/commands.h"
#include "mdtprs/data_output.h"
#include "mdtprs/json_text.h"
#include "mdtprs/member_text.h"
#include "mdtprs/messages.h"
#include "mdtprs/operand.h"
#include "mdtprs/selection.h"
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

std::string json_member(mdtprs_format format, const mdtprs_member& m) {
    nlohmann::ordered_json j;
    j["index"] = m.index;
    add_json_name(j, m);
    j["offset"] = m.offset;
    if (format == MDTPRS_FORMAT_MDT) {
        j["packed"] = m.packed;
        j["unpacked"] = m.unpacked;
    } else {
        j["stored"] = m.packed;
    }
    j["flags"] = json_flags(m);
    return json_dump(j);
}

// Rows are given out some 64 KiB at a time.
constexpr size_t ROWS_OUT = size_t{64} * 1024;

struct Listing {
    mdtprs_format format;
    const MdtprsOptions* o;
    Selection* sel;
    size_t count = 0;
    std::string rows;  // not yet given out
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
        write_data((l.count == 0 ? "\n" : ",\n") + json_member(l.format, *m));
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
bool list_members(const ArchiveHandle& a, const std::string& path, mdtprs_format format,
                  const MdtprsOptions& o, Selection& sel) {
    Listing l{format, &o, &sel, 0, {}};
    const mdtprs_status s = mdtprs_list(a.get(), list_member, &l);
    rows_out(l);
    if (s != MDTPRS_OK) {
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
            if (f == MDTPRS_FORMAT_MDT) {
                j["tail"] = info.tail;
            } else if (f == MDTPRS_FORMAT_PRS) {
                j["entries"] = info.entries;
            }
            json_run_element(json, json_open_array(j, "members"));
            if (taken && !list_members(a, path, f, o, sel)) {
                status = STATUS_REFUSED;
            }
            write_data("]}");
        } else if (taken) {
            if (headed) {
                write_data((first ? "" : "\n") + escaped_name(path) + ":\n");
            }
            if (!list_members(a, path, info.format, o, sel)) {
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
