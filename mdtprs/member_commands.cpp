// test and extract: every member's data read, into a count or into its
// file, by the unpackers' member-file rules (libmdtprs's walk and
// extraction).
#include <map>
#include <string>
#include <vector>

#include "mdtprs/commands.h"
#include "mdtprs/data_output.h"
#include "mdtprs/json_text.h"
#include "mdtprs/member_text.h"
#include "mdtprs/messages.h"
#include "mdtprs/operand.h"
#include "mdtprs/progress.h"
#include "mdtprs/selection.h"
#include "text/shown_name.h"

namespace {

// A progress line that did not reach standard error is lost as a listing
// is: it fails a run that had succeeded, which a failed run's status tells
// already.
Status lost_progress(Status s) {
    if (s != STATUS_OK) {
        return s;
    }
    say_error("standard error", "", "cannot be written");
    return STATUS_WRITE_FAILED;
}

// Told after each piece of data: the progress line moves on by where the
// archive is read.
void show_read(void* /*context*/, int64_t done, int64_t /*total*/) {
    progress_update(done);
}

// The progress line's total: the archive's size where it is known.
int64_t progress_total(const mdtprs_info& info) {
    return info.surveyed != 0 ? info.size : 0;
}

// --- test ---

// Where a test's oddities go as they are found: lines, or the elements of
// the archive's JSON array of oddities.
struct OddityOut {
    const std::string* path;
    bool json;
    uint32_t count = 0;
    std::string shown_path{};  // the lines' first field, made once
    std::string line{};        // the line being made, its room kept
};

// An oddity of member `m` (at `index`: itself, or the earlier member of
// its name), or of the archive as a whole (`m` null).
void tell(OddityOut& t, const mdtprs_member* m, int64_t index, const std::string& what) {
    if (t.json) {
        write_data((t.count == 0 ? "\n" : ",\n") + json_dump(json_oddity(m, index, what)));
    } else {
        if (t.shown_path.empty()) {
            t.shown_path = escaped_name(*t.path);
        }
        std::string& line = t.line;
        line.assign(t.shown_path);
        line += '\t';
        line += m == nullptr ? "-" : std::to_string(index);
        line += '\t';
        line += m == nullptr ? "-" : listed_name(*m);
        line += '\t';
        line += what;
        line += '\n';
        write_data(line);
    }
    ++t.count;
}

// Reads every member into a count, telling each oddity as it is found: the
// flags of a listing, a coding that ends before its length, a tail. Memory
// follows the distinct names (for duplicates), not the members. False if
// the archive is refused (reported).
bool test_archive(const ArchiveHandle& a, const mdtprs_info& info, const std::string& path,
                  OddityOut& t, std::string& error) {
    mdtprs_archive* h = a.get();
    (void)mdtprs_set_progress(h, show_read, nullptr);
    mdtprs_member m{};
    mdtprs_status s = MDTPRS_OK;
    while ((s = mdtprs_next_member(h, &m)) == MDTPRS_OK) {
        if ((m.flags & MDTPRS_MEMBER_REFUSED) != 0) {
            tell(t, &m, m.index, "refused");
        } else if (m.earlier >= 0) {
            tell(t, &m, m.earlier, "duplicate");
        }
        if ((m.flags & MDTPRS_MEMBER_MEETS_READING) != 0) {
            tell(t, &m, m.index, "meets-reading");
        }
        if ((m.flags & MDTPRS_MEMBER_NEGATIVE) != 0) {
            tell(t, &m, m.index, "negative");
        }
        mdtprs_data got{};
        (void)mdtprs_read_data(h, nullptr, nullptr, &got);
        if (got.cut != 0) {
            tell(t, &m, m.index, "short");
        } else if (got.got < got.expected) {
            tell(t, &m, m.index,
                 (info.format == MDTPRS_FORMAT_MDT ? "the coding ends at " : "the data ends at ") +
                     std::to_string(got.got) + " of " + std::to_string(got.expected) + " bytes");
        }
    }
    if (s != MDTPRS_END) {
        error = archive_error_reason(a);
        say_archive_error(a, path);
        return false;
    }
    if (info.surveyed != 0 && info.format == MDTPRS_FORMAT_MDT && info.tail > 0) {
        tell(t, nullptr, -1,
             "a tail of " + std::to_string(info.tail) + " bytes after the last member");
    }
    if (info.surveyed != 0 && info.fault != 0) {
        tell(t, nullptr, -1, info.note);
    }
    return true;
}

// --- extract ---

// A member passed over or kept, said as a notice about the archive; one
// written short, as an error (damage is said under -q too).
void say_passed_over(void* context, const mdtprs_notice* n) {
    const std::string& path = *static_cast<const std::string*>(context);
    switch (n->kind) {
    case MDTPRS_NOTICE_CUT_SHORT:
        say_cut_short(path, n->name, n->got, n->expected);
        return;

    case MDTPRS_NOTICE_REFUSED_NAME:
        say_notice(path, n->name, "passed over: a name the unpacker would not create");
        return;
    case MDTPRS_NOTICE_MEETS_READING:
        say_notice(path, n->name,
                   "passed over: its bytes are the UTF-8 of another name's reading; "
                   "--names=raw extracts it");
        return;
    case MDTPRS_NOTICE_KEPT:
        say_notice(path, n->name, "exists: kept (-k)");
        return;
    }
}

// -v: each file as written, its name as list shows it.
void say_written(void* /*context*/, const mdtprs_member* m) {
    write_data(listed_name(*m) + "\n");
}

// The folder --each puts an archive's members in, inside DIR: its name
// without the extension (GAME.V2 of GAME.V2.MDT; .MDT of .MDT itself), or
// with it (`whole`).
std::string each_name(const std::string& path, bool whole) {
    std::string name = mdtprs_last_component(path.c_str());
    const size_t dot = name.find_last_of('.');
    if (!whole && dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

std::string folder_key(const std::string& name) {
    std::string key(mdtprs_subfolder_key(name.c_str(), nullptr, 0), '\0');
    (void)mdtprs_subfolder_key(name.c_str(), key.data(), key.size() + 1);
    return key;
}

// Each archive's folder: its stem, or its whole name where two stems meet
// (sample of sample.mdt and sample.prs), so that archives of one stem stay
// apart.
std::vector<std::string> each_names(const std::vector<std::string>& paths) {
    std::map<std::string, int> stems;
    for (const std::string& path : paths) {
        ++stems[folder_key(each_name(path, false))];
    }
    std::vector<std::string> names;
    names.reserve(paths.size());
    for (const std::string& path : paths) {
        names.push_back(each_name(path, stems[folder_key(each_name(path, false))] > 1));
    }
    return names;
}

// The folder as messages name it.
std::string shown_folder(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

// One archive's members into DIR, or with --each into its own folder in
// DIR (`each`). DIR is opened by the handle at the first archive that
// opens, and held: a folder made here is never entered by its name again.
Status extract_one(const ArchiveHandle& a, const std::string& path, const std::string* each,
                   const MdtprsOptions& o, Selection& sel, bool& opened) {
    mdtprs_info info{};
    opened = open_operand(a, path, o.format, OperandUse::EXTRACT, info);
    if (!opened) {
        return STATUS_REFUSED;
    }
    mdtprs_extract_options x{};
    x.folder = o.dir.c_str();
    x.subfolder = each != nullptr ? each->c_str() : nullptr;
    x.keep = o.keep ? 1 : 0;
    x.raw_names = o.names == NameCoding::RAW ? 1 : 0;
    x.select = selection_select;
    x.select_ctx = &sel;
    if (o.verbose) {
        x.written = say_written;
    }
    x.notice = say_passed_over;
    x.notice_ctx = const_cast<std::string*>(&path);
    mdtprs_archive* h = a.get();
    (void)mdtprs_set_progress(h, show_read, nullptr);
    progress_begin(o.progress, progress_total(info));
    Status s = STATUS_OK;
    switch (mdtprs_extract(h, &x)) {
    case MDTPRS_OK:
        break;
    case MDTPRS_REFUSED:
        if (mdtprs_error_code(h) != MDTPRS_E_PASSED_OVER) {
            say_archive_error(a, path);  // told already, member by member
        }
        s = STATUS_REFUSED;
        break;
    case MDTPRS_NO_MEMORY:
    case MDTPRS_END:
    case MDTPRS_CANCELLED:
        say_archive_error(a, path);
        s = STATUS_REFUSED;
        break;
    case MDTPRS_WRITE_FAILED:
        say_archive_error(a, path);
        s = STATUS_WRITE_FAILED;
        break;
    }
    if (!progress_end()) {
        s = lost_progress(s);
    }
    return s;
}

}  // namespace

Status test_command(const MdtprsOptions& o) {
    Status status = STATUS_OK;
    bool progress_lost = false;
    const ArchiveHandle a;
    JsonRun json = json_run_begin(o.json);
    for (const std::string& path : o.operands) {
        mdtprs_info info{};
        const bool opened = open_operand(a, path, o.format, OperandUse::TEST, info);
        const char* format = format_name(opened ? info.format : MDTPRS_FORMAT_UNKNOWN);
        if (o.json) {
            nlohmann::ordered_json j;
            add_json_path(j, "archive", path);
            j["format"] = format;
            json_run_element(json, json_open_array(j, "oddities"));
        }
        OddityOut t{&path, o.json};
        bool tested = false;
        // Why it was not tested, for the JSON document (said on standard
        // error as well).
        std::string error = opened ? std::string() : archive_error_reason(a);
        if (opened) {
            progress_begin(o.progress, progress_total(info));
            tested = test_archive(a, info, path, t, error);
            progress_lost = !progress_end() || progress_lost;
        }
        const bool ok = tested && t.count == 0;
        if (!ok) {
            status = STATUS_REFUSED;
        }
        if (o.json) {
            const nlohmann::ordered_json e =
                error.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(error);
            write_data("],\"error\":" + json_dump(e) + ",\"ok\":" + (ok ? "true" : "false") +
                       "}");
        } else if (tested) {
            const std::string oddities =
                std::to_string(t.count) + (t.count == 1 ? " oddity" : " oddities");
            write_data(escaped_name(path) + "\t" + format + "\t" + (ok ? "ok" : oddities) + "\n");
        }
    }
    json_run_end(json);
    return progress_lost ? lost_progress(status) : status;
}

Status extract_command(const MdtprsOptions& o) {
    const ArchiveHandle a;
    if (o.each) {
        Selection sel = selection_of({}, o.match_case);
        // A folder of each archive's own, by the member-name rule: "..." or
        // "..prs" would name DIR's parent or DIR itself. Two archives of one
        // name but the extension (A.MDT, A.PRS) would mix their members in
        // one folder, the later replacing the earlier.
        const std::vector<std::string> names = each_names(o.operands);
        std::map<std::string, const std::string*> folders;
        Status checked = STATUS_OK;
        for (size_t i = 0; i < o.operands.size(); ++i) {
            const std::string& path = o.operands[i];
            const std::string& name = names[i];
            if (mdtprs_subfolder_allowed(name.data(), name.size()) == 0) {
                say_error(path, "", "would be extracted into " + shown_folder(o.dir, name) +
                                        ": not a folder name of its own (empty, . or .., a "
                                        "separator, a drive or a device)");
                checked = STATUS_REFUSED;
                continue;
            }
            const auto [at, added] = folders.try_emplace(folder_key(name), &path);
            if (!added) {
                say_error(path, "", "would be extracted into " + shown_folder(o.dir, name) +
                                        " with " + *at->second + ": extract them apart");
                return STATUS_REFUSED;
            }
        }
        if (checked != STATUS_OK) {
            return checked;
        }
        Status status = STATUS_OK;
        for (size_t i = 0; i < o.operands.size(); ++i) {
            bool opened = false;
            status = worse(status, extract_one(a, o.operands[i], &names[i], o, sel, opened));
            if (status == STATUS_WRITE_FAILED) {
                break;
            }
        }
        return status;
    }
    Selection sel =
        selection_of({o.operands.begin() + 1, o.operands.end()}, o.match_case);
    bool opened = false;
    const Status status = extract_one(a, o.operands[0], nullptr, o, sel, opened);
    if (status == STATUS_WRITE_FAILED || !opened) {
        return status;
    }
    return worse(status, selection_unmatched(sel, o.operands[0]));
}
