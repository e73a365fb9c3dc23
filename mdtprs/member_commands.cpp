// test and extract: every member's data read, into a count or into its
// file, by the unpackers' member-file rules.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/identify.h"
#include "archive/member_pull.h"
#include "io/io_buffers.h"
#include "io/member_file.h"
#include "io/member_name.h"
#include "mdtprs/archive_open.h"
#include "mdtprs/commands.h"
#include "mdtprs/data_output.h"
#include "mdtprs/json_text.h"
#include "mdtprs/member_text.h"
#include "mdtprs/messages.h"
#include "mdtprs/progress.h"
#include "mdtprs/wildcard.h"
#include "system/platform.h"
#include "text/shown_name.h"

namespace {

Status worse(Status a, Status b) {
    return a > b ? a : b;
}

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

// After each take of the sinks here: the progress line moves on by where
// the archive is read.
void show_read(const ByteSink& s) {
    progress_update(reader_position(*static_cast<const ArchiveReader*>(s.watched)));
}

// Starts the pull of the archive's members; false, reported, if it cannot.
bool start_pull(MemberPull& p, OpenArchive& a, const std::string& path) {
    const PullStart started = pull_start(p, a.format, a.reader);
    if (started != PullStart::OK) {
        say_error(path, "", started == PullStart::NOT_PRS ? "not a PRS archive"
                                                          : "not enough memory");
        return false;
    }
    return true;
}

// --- test ---

struct Oddity {
    int64_t index;  // -1: the archive as a whole
    std::string name;
    std::string what;
};

// Where a test's oddities go as they are found: lines, or the elements of
// the archive's JSON array of oddities.
struct OddityOut {
    const std::string* path;
    bool json;
    uint32_t count = 0;
};

void tell(OddityOut& t, const Oddity& d) {
    if (t.json) {
        std::string j = t.count == 0 ? "\n" : ",\n";
        if (d.index < 0) {
            j += R"({"index":null,"name":null,"name_hex":null)";
        } else {
            j += "{\"index\":" + std::to_string(d.index) + "," + json_name_fields(d.name);
        }
        out(j + ",\"what\":" + json_text(d.what) + "}");
    } else {
        out(escaped_name(*t.path) + "\t" + (d.index < 0 ? "-" : std::to_string(d.index)) + "\t" +
            (d.index < 0 ? "-" : listed_name(d.name)) + "\t" + d.what + "\n");
    }
    ++t.count;
}

// Reads every member into a count, telling each oddity as it is found: the
// flags of a listing, a coding that ends before its length, a tail. Memory
// follows the distinct names (for duplicates), not the members. False if
// the archive is refused (reported).
bool test_archive(OpenArchive& a, const IoBuffers& io, const std::string& path, OddityOut& t) {
    // An MDT file's duplicates from its settled names (16 bytes a member);
    // a pipe's, or a PRS directory's (at most 2,047), from the names met.
    if (a.names.phase == LedgerPhase::COUNT &&
        (!survey_settle_names(a.reader, a.names) || !reader_seek(a.reader, 0))) {
        say_error(path, "", "changed while it was read");
        return false;
    }
    MemberPull p;
    if (!start_pull(p, a, path)) {
        return false;
    }
    LatestOfName names;
    SurveyMember m;
    while (pull_next(p, m)) {
        const char* const name = m.name;  // its bytes, only where told
        uint32_t earlier = 0;
        if (!member_field_allowed(m.name)) {
            tell(t, {m.index, name, "refused"});
        } else if (a.names.phase == LedgerPhase::TAKE) {
            const NameAnswer seen = ledger_take(a.names, m.index);
            if (seen.earlier) {
                tell(t, {seen.earlier_index, name, "duplicate"});
            }
        } else if (replaces_earlier(names, m.name, m.index, earlier)) {
            tell(t, {earlier, name, "duplicate"});
        }
        if (meets_reading(m)) {
            tell(t, {m.index, name, "meets-reading"});
        }
        if (m.packed < 0 || m.unpacked < 0) {
            tell(t, {m.index, name, "negative"});
        }
        ByteSink count = counting_sink(io.out, io.out_cap);
        count.after_take = show_read;
        count.watched = &a.reader;
        (void)pull_read(p, count);
        (void)sink_flush(count);
        const int64_t got = sink_offset(count);
        const int64_t expected = pull_expected(m);
        const int64_t end = pull_data_end(p, m);
        const bool cut = a.surveyed ? end > a.survey.size
                                    : a.reader.at_end && reader_position(a.reader) < end;
        if (cut) {
            tell(t, {m.index, name, "short"});
        } else if (got < expected) {
            tell(t, {m.index, name,
                     (a.format == ArchiveFormat::MDT ? "the coding ends at " : "the data ends at ") +
                         std::to_string(got) + " of " + std::to_string(expected) + " bytes"});
        }
    }
    if (a.surveyed && a.format == ArchiveFormat::MDT && a.survey.tail > 0) {
        tell(t, {-1, "", "a tail of " + std::to_string(a.survey.tail) +
                             " bytes after the last member"});
    }
    if (a.surveyed && a.survey.fault != SurveyFault::NONE) {
        tell(t, {-1, "", survey_note(a.survey, false)});
    }
    return true;
}

// --- extract ---

struct Selection {
    const std::vector<std::string>* patterns = nullptr;  // empty: every member
    std::vector<bool> matched;
};

bool selected(Selection& sel, const SurveyMember& m) {
    if (sel.patterns == nullptr || sel.patterns->empty()) {
        return true;
    }
    bool read = true;
    const std::string text = name_text(m, NameCoding::UTF8, read);
    const std::string bytes = name_bytes(m);
    bool any = false;
    for (size_t i = 0; i < sel.patterns->size(); ++i) {
        const std::string& pattern = (*sel.patterns)[i];
        if (wildcard_match(pattern, text, true) || wildcard_match(pattern, bytes, false)) {
            sel.matched[i] = true;
            any = true;
        }
    }
    return any;
}

Status extract_members(OpenArchive& a, const IoBuffers& io, const std::string& path,
                       const MdtprsOptions& o, Selection& sel, const FolderHandle& folder) {
    MemberPull p;
    if (!start_pull(p, a, path)) {
        return STATUS_REFUSED;
    }
    Status status = STATUS_OK;
    SurveyMember m;
    while (pull_next(p, m)) {
        if (!selected(sel, m)) {
            continue;
        }
        const std::string bytes = name_bytes(m);
        bool read = true;
        const std::string shown = name_text(m, NameCoding::UTF8, read);
        if (!member_name_allowed(m.name)) {
            say_notice(path, shown, "passed over: a name the unpacker would not create");
            status = worse(status, STATUS_REFUSED);
            continue;
        }
        const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
        const NameCoding coding = file_name_coding(o.names);
        if (name_meets_reading(raw, bytes.size(), coding)) {
            say_notice(path, shown,
                       "passed over: its bytes are the UTF-8 of another name's reading; "
                       "--names=raw extracts it");
            status = worse(status, STATUS_REFUSED);
            continue;
        }
        const std::string file_name = name_for_file(raw, bytes.size(), coding);
        // Named only when whole, so that no stop leaves half a member.
        NewMemberFile file;
        switch (open_new_member_file(folder, m.name, MemberTarget{file_name.c_str(), o.keep},
                                     a.reader.identity, io.out, io.out_cap, file)) {
        case MemberOpen::REFUSED:
            continue;
        case MemberOpen::KEPT:
            say_notice(path, shown, "exists: kept (-k)");
            status = worse(status, STATUS_REFUSED);
            continue;
        case MemberOpen::FAILED:
            say_error(path, shown, std::string("cannot be created: ") + platform_error_text(errno));
            return STATUS_WRITE_FAILED;
        case MemberOpen::OPENED:
            break;
        }
        file.sink.after_take = show_read;
        file.sink.watched = &a.reader;
        if (!pull_read(p, file.sink) || !new_member_flush(file)) {
            const int error = file.sink.error != 0 ? file.sink.error : EIO;
            say_error(path, shown, std::string("cannot be written: ") + platform_error_text(error));
            return STATUS_WRITE_FAILED;
        }
        switch (new_member_publish(file)) {
        case MemberOpen::KEPT:
            say_notice(path, shown, "exists: kept (-k)");
            status = worse(status, STATUS_REFUSED);
            break;
        case MemberOpen::OPENED:
        case MemberOpen::REFUSED:
            break;
        case MemberOpen::FAILED:
            say_error(path, shown, std::string("cannot be created: ") + platform_error_text(errno));
            return STATUS_WRITE_FAILED;
        }
    }
    return status;
}

// The folder --each puts an archive's members in, inside DIR: its name
// without the extension (GAME.V2 of GAME.V2.MDT; .MDT of .MDT itself).
std::string each_name(const std::string& path) {
    std::string name = platform_last_component(path.c_str());
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

// The folder as messages name it.
std::string shown_folder(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

// The folder members go into: DIR (the current folder without -C), or
// with --each the archive's own folder in it. DIR is opened once, at the
// first archive that opens, and held: a folder made here is never entered
// by its name again.
struct Destination {
    FolderHandle dir;
    const std::string* each = nullptr;  // --each: the archive's folder name
};

Status extract_one(const std::string& path, Destination& to, const MdtprsOptions& o,
                   Selection& sel, bool& opened) {
    const IoBuffers io = default_io_buffers();
    OpenArchive a;
    opened = open_archive(path, o, io.in, io.in_cap, a);
    if (!opened) {
        return STATUS_REFUSED;
    }
    if (to.dir.handle < 0 && !platform_open_folder(o.dir.c_str(), to.dir)) {
        say_error(o.dir.empty() ? "." : o.dir, "",
                  std::string("cannot be made or entered: ") + platform_error_text(errno));
        return STATUS_WRITE_FAILED;
    }
    FolderHandle own;
    if (to.each != nullptr && !platform_open_subfolder(to.dir, to.each->c_str(), own)) {
        const std::string shown = shown_folder(o.dir, *to.each);
        if (errno == ELOOP) {
            say_error(shown, "", "a symbolic link: not followed; " + path + " not extracted");
            return STATUS_REFUSED;
        }
        say_error(shown, "", std::string("cannot be made or entered: ") + platform_error_text(errno));
        return STATUS_WRITE_FAILED;
    }
    progress_begin(o.progress, a.surveyed ? a.survey.size : 0);
    Status s = extract_members(a, io, path, o, sel, to.each != nullptr ? own : to.dir);
    if (!progress_end()) {
        s = lost_progress(s);
    }
    return s;
}

}  // namespace

Status test_command(const MdtprsOptions& o) {
    // The archive read in the larger buffer (fewer reads), decoded into the
    // smaller, which the cache holds.
    const IoBuffers both = default_io_buffers();
    const IoBuffers io{both.out, both.out_cap, both.in, both.in_cap};
    Status status = STATUS_OK;
    bool progress_lost = false;
    JsonRun json = json_run_begin(o.json);
    for (const std::string& path : o.operands) {
        OpenArchive a;
        const bool opened = open_archive(path, o, io.in, io.in_cap, a, true);
        const char* format = format_name(opened ? a.format : ArchiveFormat::UNKNOWN);
        if (o.json) {
            json_run_element(json, "{" + json_path_fields("archive", path) + ",\"format\":" +
                                       json_text(format) + ",\"oddities\":[");
        }
        OddityOut t{&path, o.json};
        bool tested = false;
        if (opened) {
            progress_begin(o.progress, a.surveyed ? a.survey.size : 0);
            tested = test_archive(a, io, path, t);
            progress_lost = !progress_end() || progress_lost;
        }
        const bool ok = tested && t.count == 0;
        if (!ok) {
            status = STATUS_REFUSED;
        }
        if (o.json) {
            out(std::string("],\"ok\":") + (ok ? "true" : "false") + "}");
        } else if (tested) {
            out(escaped_name(path) + "\t" + format + "\t" +
                (ok ? std::string("ok") : std::to_string(t.count) + " oddities") + "\n");
        }
    }
    json_run_end(json);
    return progress_lost ? lost_progress(status) : status;
}

Status extract_command(const MdtprsOptions& o) {
    Selection sel;
    Destination to;
    if (o.each) {
        // A folder of each archive's own, by the member-name rule: "..." or
        // "..prs" would name DIR's parent or DIR itself. Two archives of one
        // name but the extension (A.MDT, A.PRS) would mix their members in
        // one folder, the later replacing the earlier.
        std::vector<std::string> names;
        std::map<std::string, const std::string*> folders;
        Status checked = STATUS_OK;
        for (const std::string& path : o.operands) {
            names.push_back(each_name(path));
            const std::string& name = names.back();
            const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
            if (!name_component_allowed(bytes, name.size()) ||
                platform_device_name(bytes, name.size())) {
                say_error(path, "", "would be extracted into " + shown_folder(o.dir, name) +
                                        ": not a folder name of its own (empty, . or .., a "
                                        "separator, a drive or a device)");
                checked = STATUS_REFUSED;
                continue;
            }
            const auto [at, added] = folders.try_emplace(platform_name_key(name), &path);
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
            to.each = &names[i];
            status = worse(status, extract_one(o.operands[i], to, o, sel, opened));
            if (status == STATUS_WRITE_FAILED) {
                break;
            }
        }
        return status;
    }
    const std::vector<std::string> patterns(o.operands.begin() + 1, o.operands.end());
    sel.patterns = &patterns;
    sel.matched.assign(patterns.size(), false);
    bool opened = false;
    Status status = extract_one(o.operands[0], to, o, sel, opened);
    if (status == STATUS_WRITE_FAILED || !opened) {
        return status;
    }
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (!sel.matched[i]) {
            say_error(o.operands[0], patterns[i], "no such member");
            status = worse(status, STATUS_REFUSED);
        }
    }
    return status;
}
