// identify and list: what the headers and the directory say, no member's
// data read.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/identify.h"
#include "mdtprs/commands.h"
#include "mdtprs/data_output.h"
#include "mdtprs/json_text.h"
#include "mdtprs/member_text.h"
#include "mdtprs/messages.h"
#include "text/shown_name.h"

namespace {

// Enough for a run of headers at a time; member data is passed by seeking.
constexpr size_t SURVEY_BUFFER = size_t{16} * 1024 + 1;
uint8_t g_buffer[SURVEY_BUFFER];

std::string json_flags(const std::vector<std::string>& flags) {
    std::string s = "[";
    for (const std::string& f : flags) {
        s += (s.size() > 1 ? "," : "") + json_text(f);
    }
    return s + "]";
}

// The survey of one operand, with the message of one that is no archive.
// False where it is refused. An MDT file's members are counted, not kept:
// `names` then is settled for the duplicates, and the listing walks again.
bool survey_operand(const std::string& path, ArchiveFormat format, ArchiveReader& archive,
                    ArchiveSurvey& s, NameLedger& names) {
    const bool opened = survey_archive(path.c_str(), format, archive, g_buffer, SURVEY_BUFFER, s,
                                       SurveyKeep::COUNTS, &names);
    if (!opened) {
        say_error(path, "", s.fault == SurveyFault::UNREADABLE ? "cannot be opened"
                                                               : "not enough memory");
        return false;
    }
    if (format == ArchiveFormat::UNKNOWN && identified_format(s) == ArchiveFormat::UNKNOWN) {
        say_error(path, "", "not an MDT or PRS archive: " + survey_note(s, true));
        return false;
    }
    if (names.phase == LedgerPhase::COUNT) {
        if (!survey_settle_names(archive, names)) {
            say_error(path, "", "changed while it was read");
            return false;
        }
        s.duplicate_count = names.duplicate_count;
    }
    return true;
}

template <typename Number>
void add_number(std::string& line, Number n) {
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
    line.append(digits, static_cast<size_t>(r.ptr - digits));
}

// Printable ASCII but the backslash: the name's reading, its listed form and
// its raw form are its bytes as they stand (most names are such).
bool plain_name(const char* name, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            return false;
        }
    }
    return true;
}

// A listing's row after `line`, built in place, numbers by to_chars: a
// listing of millions of members spent most of its time in temporaries and
// printf.
void add_list_line(std::string& line, const ArchiveSurvey& s, const SurveyMember& m,
                   const MdtprsOptions& o) {
    const size_t len = strnlen(m.name, sizeof m.name);
    bool read = true;
    add_number(line, m.index);
    line += '\t';
    if (plain_name(m.name, len)) {
        line.append(m.name, len);
    } else if (o.raw_names) {
        line += escaped_raw_name(std::string(m.name, len));
    } else {
        line += listed_name(std::string(m.name, len), &read);
    }
    line += '\t';
    add_number(line, m.offset);
    line += '\t';
    add_number(line, m.packed);
    if (s.format == ArchiveFormat::MDT) {
        line += '\t';
        add_number(line, m.unpacked);
    }
    line += '\t';
    add_flag_list(line, m, read);
    line += '\n';
}

std::string json_member(const ArchiveSurvey& s, const SurveyMember& m) {
    bool read = true;
    std::string j = "{\"index\":" + std::to_string(m.index) + "," +
                    json_name_fields(name_bytes(m), &read) + ",\"offset\":" +
                    std::to_string(m.offset);
    if (s.format == ArchiveFormat::MDT) {
        j += ",\"packed\":" + std::to_string(m.packed) + ",\"unpacked\":" +
             std::to_string(m.unpacked);
    } else {
        j += ",\"stored\":" + std::to_string(m.packed);
    }
    return j + ",\"flags\":" + json_flags(flag_names(m, read)) + "}";
}

// Rows are given out some 64 KiB at a time.
constexpr size_t ROWS_OUT = size_t{64} * 1024;

struct Listing {
    const ArchiveSurvey* s;
    const MdtprsOptions* o;
    size_t count = 0;
    std::string rows;  // not yet given out
};

void rows_out(Listing& l) {
    out(l.rows);
    l.rows.clear();
}

void list_member(void* context, const SurveyMember& m) {
    Listing& l = *static_cast<Listing*>(context);
    if (l.o->json) {
        out((l.count == 0 ? "\n" : ",\n") + json_member(*l.s, m));
    } else {
        add_list_line(l.rows, *l.s, m, *l.o);
        if (l.rows.size() >= ROWS_OUT) {
            rows_out(l);
        }
    }
    ++l.count;
}

// The rows of an archive the survey took: kept, or walked again with the
// settled names. False where the walk cannot be made (reported).
bool list_members(const std::string& path, ArchiveReader& archive, const ArchiveSurvey& s,
                  NameLedger& names, const MdtprsOptions& o) {
    Listing l{&s, &o, 0, {}};
    if (names.phase != LedgerPhase::TAKE) {
        for (const SurveyMember& m : s.members) {
            list_member(&l, m);
        }
        rows_out(l);
        return true;
    }
    ArchiveSurvey again;
    const SurveyVisit visit{list_member, &l};
    const bool walked = survey_visit(archive, names, again, visit);
    rows_out(l);
    if (!walked || again.member_count != s.member_count) {
        say_error(path, "", "changed while it was read");
        return false;
    }
    return true;
}

}  // namespace

Status identify_command(const MdtprsOptions& o) {
    Status status = STATUS_OK;
    JsonRun json = json_run_begin(o.json);
    for (const std::string& path : o.operands) {
        ArchiveReader archive;
        ArchiveSurvey s;
        ArchiveFormat f = ArchiveFormat::UNKNOWN;
        const bool opened = identify_archive(path.c_str(), archive, g_buffer, SURVEY_BUFFER, s, f);
        if (!opened && s.fault != SurveyFault::UNREADABLE) {
            say_error(path, "", "not enough memory");
        }
        if (f == ArchiveFormat::UNKNOWN) {
            status = STATUS_REFUSED;
        }
        const std::string note = survey_note(s, true);
        const uint32_t members = f == ArchiveFormat::UNKNOWN ? 0 : s.member_count;
        if (o.json) {
            json_run_element(json, "{" + json_path_fields("file", path) + ",\"format\":" +
                                       json_text(format_name(f)) + ",\"members\":" +
                                       std::to_string(members) + ",\"note\":" +
                                       json_text(note) + "}");
        } else {
            out(escaped_name(path) + "\t" + format_name(f) + "\t" + std::to_string(members) + "\t" +
                (note.empty() ? "-" : note) + "\n");
        }
    }
    json_run_end(json);
    return status;
}

Status list_command(const MdtprsOptions& o) {
    Status status = STATUS_OK;
    const bool headed = o.operands.size() > 1;
    JsonRun json = json_run_begin(o.json);
    bool first = true;
    for (const std::string& path : o.operands) {
        ArchiveReader archive;
        ArchiveSurvey s;
        NameLedger names;
        const bool taken = survey_operand(path, o.format, archive, s, names);
        if (!taken) {
            status = STATUS_REFUSED;
        }
        const std::string note = survey_note(s, o.format == ArchiveFormat::UNKNOWN);
        if (o.json) {
            const ArchiveFormat f = taken ? s.format : ArchiveFormat::UNKNOWN;
            std::string j = "{" + json_path_fields("archive", path) + ",\"format\":" + json_text(format_name(f)) +
                               ",\"size\":" + std::to_string(s.size) + ",\"note\":" +
                               json_text(note);
            if (f == ArchiveFormat::MDT) {
                j += ",\"tail\":" + std::to_string(s.tail);
            } else if (f == ArchiveFormat::PRS) {
                j += ",\"entries\":" + std::to_string(s.entries);
            }
            json_run_element(json, j + ",\"members\":[");
            if (taken && !list_members(path, archive, s, names, o)) {
                status = STATUS_REFUSED;
            }
            out("]}");
        } else if (taken) {
            if (headed) {
                out((first ? "" : "\n") + escaped_name(path) + ":\n");
            }
            if (!list_members(path, archive, s, names, o)) {
                status = STATUS_REFUSED;
            }
        }
        first = false;
    }
    json_run_end(json);
    return status;
}
