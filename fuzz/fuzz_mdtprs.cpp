// Fuzz target: the input bytes as a file mdtprs identifies and lists (its
// JSON documents parsed back), through the real survey. The survey must
// agree with the pull the extraction walks by (every member, in order, with
// its name, place and lengths), and what it proves an archive must hold
// together: members in order inside the file, a tail shorter than a
// header, flags that say what they claim.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "archive/identify.h"
#include "archive/member_pull.h"
#include "fuzz/fuzz_support.h"
#include "io/archive_reader.h"
#include "io/member_name.h"
#include "mdtprs/commands.h"

namespace {

void check_survey(const ArchiveSurvey& s, const char* archive) {
    // The pull that extraction and test walk by meets the same members.
    uint8_t buf[4096];
    ArchiveReader r;
    if (!reader_open(r, archive, buf, sizeof buf, StepBack::ONE_BYTE)) {
        fuzz_fail("cannot open the archive");
    }
    MemberPull p;
    if (pull_start(p, s.format, r) == PullStart::OK) {
        SurveyMember m;
        size_t k = 0;
        while (pull_next(p, m)) {
            if (k >= s.members.size()) {
                fuzz_fail("the pull meets more members than the survey");
            }
            const SurveyMember& v = s.members[k++];
            if (std::strcmp(m.name, v.name) != 0 || m.offset != v.offset ||
                m.packed != v.packed || m.unpacked != v.unpacked || m.index != v.index) {
                fuzz_fail("the pull and the survey differ", v.name);
            }
        }
        if (k != s.members.size()) {
            fuzz_fail("the survey lists members the pull does not meet");
        }
    } else if (!s.members.empty()) {
        fuzz_fail("members surveyed where nothing can be pulled");
    }
    const int64_t size = static_cast<int64_t>(fuzz_read_file(archive).size());
    if (s.size != size) {
        fuzz_fail("the surveyed size is not the file's");
    }
    for (const SurveyMember& m : s.members) {
        const bool refused = !member_name_allowed(m.name);
        if (refused != ((m.flags & MEMBER_REFUSED) != 0)) {
            fuzz_fail("the refused flag is wrong", m.name);
        }
    }
    if (identified_format(s) != ArchiveFormat::MDT) {
        return;
    }
    int64_t next = 0;
    for (const SurveyMember& m : s.members) {
        if (m.offset != next || m.packed < 0 || m.unpacked < 0 || (m.flags & MEMBER_SHORT) != 0) {
            fuzz_fail("an MDT archive with a member out of place", m.name);
        }
        next = m.offset + 32 + m.packed;
        if (next > size) {
            fuzz_fail("an MDT archive with a member past its end", m.name);
        }
    }
    if (s.tail != size - next || s.tail >= 32) {
        fuzz_fail("an MDT archive whose tail is a header or more");
    }
}

struct Visited {
    const ArchiveSurvey* kept;
    size_t count = 0;
};

void visited(void* context, const SurveyMember& m) {
    Visited& v = *static_cast<Visited*>(context);
    if (v.count >= v.kept->members.size()) {
        fuzz_fail("the ledger's walk meets more members than the survey");
    }
    const SurveyMember& k = v.kept->members[v.count++];
    if (std::strcmp(m.name, k.name) != 0 || m.index != k.index || m.offset != k.offset ||
        m.flags != k.flags) {
        fuzz_fail("the ledger's walk and the kept survey differ", k.name);
    }
}

// An MDT file walked as a listing walks it, its duplicates by the ledger:
// every member and every flag as the survey that keeps the members says.
void check_ledger(const ArchiveSurvey& s, const char* archive, ArchiveFormat f) {
    uint8_t buf[4099];
    ArchiveReader r;
    ArchiveSurvey c;
    NameLedger names;
    if (!survey_archive(archive, f, r, buf, sizeof buf, c, SurveyKeep::COUNTS, &names) ||
        names.phase != LedgerPhase::COUNT) {
        return;  // PRS: its members are kept
    }
    if (!survey_settle_names(r, names)) {
        fuzz_fail("the ledger cannot be settled");
    }
    Visited v{&s};
    ArchiveSurvey walked;
    if (!survey_visit(r, names, walked, SurveyVisit{visited, &v}) || v.count != s.members.size() ||
        walked.duplicate_count != s.duplicate_count || names.duplicate_count != s.duplicate_count) {
        fuzz_fail("the ledger's duplicates are not the kept survey's");
    }
}

// Runs a command with its JSON on standard output, parsed back.
void check_json(Status (*command)(const MdtprsOptions&), const char* archive) {
    MdtprsOptions o;
    o.json = true;
    o.operands = {archive};
    const std::string out = fuzz_scratch().cwd + "/json";
    std::FILE* saved = std::freopen(out.c_str(), "w", stdout);
    if (saved == nullptr) {
        fuzz_fail("cannot redirect standard output");
    }
    const Status status = command(o);
    (void)std::fflush(stdout);
    if (status != STATUS_OK && status != STATUS_REFUSED) {
        fuzz_fail("a listing that fails to write");
    }
    const nlohmann::json doc = nlohmann::json::parse(fuzz_read_file(out), nullptr, false);
    if (doc.is_discarded() || !doc.is_array() || doc.size() != 1) {
        fuzz_fail("a JSON document that does not parse back");
    }
    (void)std::remove(out.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fuzz_prepare(data, size);
    const char* archive = fuzz_scratch().archive.c_str();
    uint8_t buf[4099];
    for (const ArchiveFormat f : {ArchiveFormat::UNKNOWN, ArchiveFormat::MDT, ArchiveFormat::PRS}) {
        ArchiveReader r;
        ArchiveSurvey s;
        if (survey_archive(archive, f, r, buf, sizeof buf, s)) {
            check_survey(s, archive);
            // Counting alone finds what keeping the members finds (an MDT
            // archive's duplicates but through the ledger).
            ArchiveReader again;
            ArchiveSurvey c;
            if (!survey_archive(archive, f, again, buf, sizeof buf, c, SurveyKeep::COUNTS) ||
                c.format != s.format || c.fault != s.fault || c.fault_member != s.fault_member ||
                c.member_count != s.members.size() || c.refused_count != s.refused_count ||
                (c.format == ArchiveFormat::PRS && c.duplicate_count != s.duplicate_count) ||
                c.tail != s.tail || c.size != s.size) {
                fuzz_fail("a survey that counts differs from one that keeps the members");
            }
            check_ledger(s, archive, f);
        }
    }
    check_json(identify_command, archive);
    check_json(list_command, archive);
    fuzz_check(0, {});
    return 0;
}
