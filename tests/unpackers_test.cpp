// What both unpackers do alike, each rule written once over both: the
// command line, member files that cannot be created or written, the archive
// never its own member, pipes and FIFOs, buffer sizes, a name twice,
// refused names.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/in_process.h"
#include "tests/program_table.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// Sixteen bytes, a length other tests rest on: the size-limit cases use TEXT.size() as the limit
// and compare the cut file with a literal 16, so a change here must be carried over there.
const Bytes TEXT = to_bytes("Hello, archive!\n");
// 1305 bytes: a long run, three bytes that differ, a longer run and a run of only two. The first
// 16 bytes are all zero, so a limit of TEXT.size() falls inside the first run.
const Bytes RUNS = concat({Bytes(300, 0x00), to_bytes("xyz"), Bytes(1000, 0xff), Bytes(2, 0x7f)});

// The tests compare this text whole, so even the blank before the newline in the PRS text counts.
// The caller passes the name to show, because a program started with an empty argv[0] is expected
// to show p.name.
std::string usage_of(const TestProgram& p, const std::string& argv0) {
    return p.format == TestFormat::MDT ? "Usage: " + argv0 + " [Archive .MDT/.PAR file]\n"
                                       : "Usage: " + argv0 + " [.PRS file] \n";
}

// Archives that exercise every repositioning. MDT: a skipped member, an
// early end, a refused name, and a one-byte step back. PRS: records in
// order, a refused name, an empty member.
Bytes awkward_archive(TestFormat format) {
    if (format == TestFormat::PRS) {
        return prs_archive({{"A", ".BIN", mixed_content(400000, 5)},
                            {"..", "", TEXT},
                            {"B", "", {}},
                            {"C", ".TXT", TEXT}});
    }
    // The 6 equals the number of bytes appended next, and the 2 is smaller than that. BORROW below
    // is the other way round: two bytes follow a header that is given 300.
    Bytes early = mdt_header("EARLY", 6, 2);
    append(early, to_bytes("abcdef"));
    Bytes borrow = mdt_header("BORROW", 2, 300);
    append(borrow, to_bytes("ZZ"));
    // TAIL has to stay last: its header is given 5000000 but only nine bytes follow, so a member
    // placed after it would no longer leave the archive ending early.
    return concat({mdt_member("A", mixed_content(300000, 1)), early, mdt_member("..", TEXT),
                   borrow, mdt_member("B", RUNS), mdt_header("TAIL", 5000000, 3), Bytes(9, 7)});
}

}  // namespace

// Every case expects status 1, an exact error text and nothing on standard output. The fixtures
// are made once and shared by the programs, which is sound only because no run may change the
// directory.
TEST(Unpackers, CommandLineHeaderAndOpenFailures) {
    ScratchDir dir;
    // Files neither program takes for an archive with members: a PRS header
    // cut in its data offset, an empty file, other tags.
    Bytes cut = prs_header(1, 16);
    cut.resize(9);
    ASSERT_TRUE(write_file(dir.file("short"), cut));
    ASSERT_TRUE(write_file(dir.file("empty"), {}));
    ASSERT_TRUE(write_file(dir.file("upper"), prs_header(0, 16, "PRA")));
    ASSERT_TRUE(write_file(dir.file("other"), prs_header(0, 16, "prb")));
    // Taken before the first run and compared after each program's cases, so a file created,
    // changed or removed by a failing run shows up.
    const std::map<std::string, Bytes> fixtures = list_files(dir.path());
    RunOptions o;
    o.cwd = dir.path();
    for (const TestProgram& p : unpackers()) {
        struct Case {
            std::vector<std::string> argv;
            std::string err;
        };
        std::vector<Case> cases = {
            {{"unpackx"}, usage_of(p, "unpackx")},
            {{}, usage_of(p, p.name)},
            {{""}, usage_of(p, p.name)},
            {{"u", "missing"}, SJIS_CANNOT_OPEN},
            {{"u", dir.file("missing.mdt")}, SJIS_CANNOT_OPEN},
            {{"u", "."}, SJIS_CANNOT_OPEN},  // a directory opens but cannot be read
            {{"u", dir.path()}, SJIS_CANNOT_OPEN},
            {{"u", ""}, SJIS_CANNOT_OPEN},
        };
        // Only the PRS program is run on these four. For the other one they are just files in its
        // working directory that must stay as they are.
        if (p.format == TestFormat::PRS) {
            for (const char* name : {"short", "empty", "upper", "other"}) {
                cases.push_back({{"u", name}, SJIS_UNSUPPORTED_FORMAT});
            }
        }
        for (const Case& c : cases) {
            if (c.argv.empty() && (!POSIX_FIXTURES || !test_emulator().empty())) {
                continue;  // Windows, and an emulator, give a program its own path in argv[0]
            }
            const RunResult r = run_program(p.exe, c.argv, o);
            EXPECT_EQ(r.status, 1) << p.name << ": " << c.err;
            EXPECT_EQ(r.err, c.err) << p.name;
            EXPECT_EQ(r.out, "") << p.name;
        }
        EXPECT_EQ(list_files(dir.path()), fixtures) << p.name;
    }
}

TEST(Unpackers, ExtraArgumentsAreIgnored) {
    for (const TestProgram& p : unpackers()) {
        // A new directory for each program, so that an X extracted by the first cannot satisfy the
        // check on the second.
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("A"), archive_of(p.format, {{"X", TEXT}})));
        RunOptions o;
        o.cwd = dir.path();
        // No file B exists here, so status 0 also shows that the second path was not tried, and
        // that -v was not refused as an option.
        const RunResult r = run_program(p.exe, {p.name, "A", "B", "-v"}, o);
        EXPECT_EQ(r.status, 0) << p.name;
        EXPECT_EQ(read_file(dir.file("X")), TEXT) << p.name;
    }
}

// BAD stands between two good members so that both sides of the failure can be checked: BEFORE
// must be whole, and AFTER must not exist because the run ends at BAD instead of going on to the
// next member.
TEST(Unpackers, MemberFileThatCannotBeCreatedOrWrittenEndsTheRun) {
    // Made unwritable without file modes (tests may run as root): a directory
    // of the member's name, or a file-size limit that BEFORE just fits.
    struct Case {
        const char* what;
        Bytes content;
        bool size_limit;
    };
    std::vector<Case> cases = {{"directory of that name", TEXT, false}};
    if (POSIX_FIXTURES) {
        // 24 different bytes against a limit of 16: the first 16 fit and the last eight do not.
        cases.push_back({"size limit, literals only", to_bytes("0123456789abcdefghijklmn"), true});
        cases.push_back({"size limit, a run", RUNS, true});
        cases.push_back({"size limit, longer than a buffer", Bytes(600000, 0x5a), true});
        cases.push_back({"size limit, larger than the buffers", mixed_content(900000, 4), true});
    }
    for (const TestProgram& p : extractors()) {
        for (const Case& c : cases) {
            const std::string what = std::string(p.name) + ", " + c.what;
            ScratchDir dir;
            const Members members = {{"BEFORE", TEXT}, {"BAD", c.content}, {"AFTER", TEXT}};
            ASSERT_TRUE(write_file(dir.file("A"), archive_of(p.format, members)));
            RunOptions o;
            o.cwd = dir.path();
            if (c.size_limit) {
                // The limit is 16 bytes, so BEFORE is written whole and BAD fails at its 17th
                // byte. The options are built anew for each case, so a limit never carries over to
                // the next.
                o.file_size_limit = static_cast<long>(TEXT.size());
            } else {
                fs::create_directory(dir.file("BAD"));
            }
            const RunResult r = run_program(p.exe, argv_of(p, "A"), o);
            EXPECT_EQ(r.status, 2) << what;
            if (p.unpacker_texts) {
                EXPECT_EQ(r.err, SJIS_WRITE_FAILED) << what;
                // BAD is listed, AFTER never reached.
                EXPECT_EQ(r.out, listing_of(p.format, members, 2)) << what;
            } else {
                // With position 0, rfind can match only at the start, so this asks for a prefix.
                // The words after it are left open, as one expectation serves both the directory
                // case and the size-limit cases.
                EXPECT_EQ(r.err.rfind("mdtprs: A: BAD: cannot be ", 0), 0u) << what << r.err;
                EXPECT_EQ(r.out, "") << what;
            }
            EXPECT_EQ(read_file(dir.file("BEFORE")), TEXT) << what;
            // The unpackers leave the part that was written: of the 24-byte content, BAD keeps
            // 0123456789abcdef. The directory case has no such file to read and is left out.
            if (c.size_limit && p.unpacker_texts) {
                EXPECT_EQ(read_file(dir.file("BAD")),
                          Bytes(c.content.begin(), c.content.begin() + 16)) << what;
            } else if (c.size_limit) {
                // mdtprs names a member file only when it is whole.
                EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("BAD")))) << what;
            }
            // AFTER has the same content as BEFORE and would fit the limit, so its absence can
            // only mean that the run stopped.
            EXPECT_FALSE(fs::exists(dir.file("AFTER"))) << what;
        }
    }
}

// The first member has the archive's own file name, so extracting it would open the archive for
// writing and destroy the input still being read. The run must fail with the archive's bytes
// unchanged.
TEST(Unpackers, NeverTruncateTheirOwnArchive) {
    for (const TestProgram& p : extractors()) {
        ScratchDir dir;
        const std::string self = p.format == TestFormat::MDT ? "SELF.MDT" : "SELF.PRS";
        const Bytes archive = archive_of(p.format, {{self, TEXT}, {"LINKED", TEXT}});
        ASSERT_TRUE(write_file(dir.file(self), archive));
        // The archive named directly, through a hard link, and through a symlink.
        std::vector<std::string> paths = {self};
        // Through HARD the path given differs from the member's name though both are one file, so
        // comparing names would not be enough. Where no hard link can be made, only the direct
        // path is tried.
        if (make_hard_link(dir.file(self), dir.file("HARD"))) {
            paths.emplace_back("HARD");
        }
        for (const std::string& path : paths) {
            const RunResult r = run_on(p.exe, dir.path(), path, p.lead);
            EXPECT_EQ(r.status, 2) << p.name << " " << path;
            // The exact text is asked for only where unpacker_texts is set; otherwise the message
            // is compared with itself and may be anything.
            EXPECT_EQ(r.err, p.unpacker_texts ? SJIS_WRITE_FAILED : r.err) << p.name << " " << path;
            EXPECT_EQ(read_file(dir.file(self)), archive) << p.name << " " << path;
        }
        // The archive named through a symbolic link elsewhere: the member file
        // is then the link's target, known by its identity.
        ScratchDir other;
        if (!make_symlink(dir.file(self), other.file("LINK"))) {
            continue;
        }
        // The run's directory still holds the archive under the member's name, while the path
        // given leads through another directory.
        const RunResult r = run_on(p.exe, dir.path(), other.file("LINK"), p.lead);
        EXPECT_EQ(r.status, 2) << p.name;
        EXPECT_NE(r.err, "") << p.name;
        EXPECT_EQ(read_file(dir.file(self)), archive) << p.name;
    }
}

TEST(Unpackers, PipeAndFifoGiveWhatTheFileGives) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    for (const TestProgram& p : extractors()) {
        // A pipe cannot seek, so an archive that makes the reader move about is what could tell a
        // pipe from a file.
        const Bytes archive = awkward_archive(p.format);
        const Extracted from_file = extract(p.exe, archive, "ARCHIVE", p.lead);
        // mdtprs tells of the refused name; its message names the archive.
        ASSERT_EQ(from_file.run.status, status_with_refused_name(p)) << p.name;
        Extracted pipe = extract_from_pipe(p.exe, archive, p.lead);
        Extracted fifo = extract_from_fifo(p.exe, archive, p.lead);
        if (!p.unpacker_texts) {
            // Giving both runs the file's message takes the error text out of the comparison, as
            // it holds a path that differs by source. Whatever else expect_same_run compares still
            // counts.
            pipe.run.err = fifo.run.err = from_file.run.err;
        }
        expect_same_run(pipe, from_file, std::string(p.name) + " pipe");
        expect_same_run(fifo, from_file, std::string(p.name) + " FIFO");
    }
}

// Each input size is paired with each output size, 20 runs for MDT and 12 for PRS. Very small
// sizes put a buffer's end at nearly every place in the data, and the odd ones keep the ends from
// falling on round offsets.
TEST(Unpackers, ResultsDoNotDependOnBufferSizes) {
    struct Case {
        TestFormat format;
        Bytes archive;
        std::vector<size_t> in_caps;
        std::vector<size_t> out_caps;
    };
    const std::vector<Case> cases = {
        {TestFormat::MDT, awkward_archive(TestFormat::MDT), {2, 3, 5, 64, 4099}, {1, 2, 7, 4096}},
        {TestFormat::PRS,
         prs_archive({{"A", "", mixed_content(200000, 6)}, {"B", "", TEXT}, {"C", "", {}}}),
         {2, 3, 17, 70000},
         {1, 5, 4096}},
    };
    for (const Case& c : cases) {
        // This relies on unpackers() listing the MDT program first and the PRS program second.
        const std::string exe = unpackers()[c.format == TestFormat::MDT ? 0 : 1].exe;
        const Extracted reference = extract(exe, c.archive);
        // The archive is kept apart from the extraction directory, so that list_files there finds
        // extracted files only and can be compared with the reference.
        ScratchDir archive_dir;
        const std::string path = archive_dir.file("A");
        ASSERT_TRUE(write_file(path, c.archive));
        for (size_t in_cap : c.in_caps) {
            for (size_t out_cap : c.out_caps) {
                const std::string what = exe + " " + std::to_string(in_cap) + "/" +
                                         std::to_string(out_cap);
                ScratchDir dir;
                Bytes in(in_cap);
                Bytes out(out_cap);
                // io holds only pointers and sizes, so both vectors must outlive the run and must
                // not be resized before it ends.
                const IoBuffers io{in.data(), in.size(), out.data(), out.size()};
                const RunResult r = capture_in_process(
                    dir.path(), [&] { return unpack_in_process(c.format, path.c_str(), io); });
                EXPECT_EQ(r.status, 0) << what;
                EXPECT_EQ(r.out, reference.run.out) << what;
                EXPECT_EQ(list_files(dir.path()), reference.files) << what;
            }
        }
    }
}

// Each content is shorter than the one it replaces, 5000 bytes, then 5, then 1, so a file opened
// without being emptied would keep a tail of the older bytes and fail the comparison.
TEST(Unpackers, SameNameTwiceAndExistingFilesAreReplacedByTheLaterMember) {
    for (const TestProgram& p : extractors()) {
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("DUP"), Bytes(5000, 'x')));
        ASSERT_TRUE(write_file(dir.file("A"), archive_of(p.format, {{"DUP", to_bytes("first")},
                                                                    {"DUP", to_bytes("2")}})));
        const RunResult r = run_on(p.exe, dir.path(), "A", p.lead);
        EXPECT_EQ(r.status, 0) << p.name;
        EXPECT_EQ(read_file(dir.file("DUP")), to_bytes("2")) << p.name;
    }
}

TEST(Unpackers, RefusedNamesCreateNothingAndTheWalkGoesOn) {
    // The names as the archive holds them: an MDT name field (a 13-byte
    // field shows all 13 bytes), a PRS stem (its spaces pad it).
    const std::vector<std::pair<TestFormat, std::string>> cases = {
        {TestFormat::MDT, ""},       {TestFormat::MDT, "."},         {TestFormat::MDT, ".."},
        {TestFormat::MDT, "a/b"},    {TestFormat::MDT, "../x"},      {TestFormat::MDT, "/tmp/x"},
        {TestFormat::MDT, "a\\b"},   {TestFormat::MDT, "C:x"},       {TestFormat::MDT, "\x81/x"},
        {TestFormat::MDT, "1234567890123"},
        {TestFormat::PRS, "..      "}, {TestFormat::PRS, "a/b"},     {TestFormat::PRS, "a\\b"},
        {TestFormat::PRS, "c:"},     {TestFormat::PRS, "\x81/"},
    };
    for (const TestProgram& p : extractors()) {
        for (const auto& [format, name] : cases) {
            // A name is tried only with the format it was written for, since the two formats hold
            // names differently.
            if (format != p.format) {
                continue;
            }
            // The name is shown in hex because some cases hold bytes that are not printable.
            const std::string what = std::string(p.name) + " " + hex(to_bytes(name));
            const Members members = {{name, TEXT}, {"AFTER", TEXT}};
            const Extracted e = extract(p.exe, archive_of(format, members), "ARCHIVE", p.lead);
            EXPECT_EQ(e.run.status, status_with_refused_name(p)) << what;
            if (p.unpacker_texts) {
                EXPECT_EQ(e.run.err, "") << what;
                // Both members are listed, the refused one first.
                EXPECT_EQ(e.run.out, listing_of(format, members)) << what;
            } else {
                EXPECT_NE(e.run.err.find("passed over"), std::string::npos) << what;
            }
            // This is the whole directory listing: AFTER proves that the walk went on, and the
            // lack of any other entry that the refused member left nothing, not even under a
            // changed name.
            const std::map<std::string, Bytes> want = {{"AFTER", TEXT}};
            EXPECT_EQ(e.files, want) << what;
        }
    }
}
