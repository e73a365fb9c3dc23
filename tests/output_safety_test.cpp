// Both unpackers where the output side is hostile or fails: names already
// taken by links, FIFOs, devices and directories; a file-size limit; a
// standard output that loses what is written to it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>

#include "tests/program_table.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const Bytes TEXT = to_bytes("Hello, archive!\n");

Bytes prefix(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

}  // namespace

TEST(OutputSafety, NameTakenByWhatIsNoRegularFileIsNeverWrittenThrough) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    const Members members = {{"BEFORE", TEXT}, {"BAD", mixed_content(200000, 9)}, {"AFTER", TEXT}};
    struct Kind {
        const char* what;
        // Plants the entry BAD in `cwd`; `outside` is a folder beside it.
        // False if this system cannot make it (the row is then skipped).
        bool (*plant)(const std::string& cwd, const std::string& outside);
    };
    const std::vector<Kind> kinds = {
        {"dangling link to a path outside",
         [](const std::string& cwd, const std::string& outside) {
             return make_symlink(outside + "/created", cwd + "/BAD");
         }},
        {"link to a file outside",
         [](const std::string& cwd, const std::string& outside) {
             return make_symlink(outside + "/victim", cwd + "/BAD");
         }},
        {"link to /dev/null",
         [](const std::string& cwd, const std::string&) {
             return make_symlink("/dev/null", cwd + "/BAD");
         }},
        {"FIFO",
         [](const std::string& cwd, const std::string&) {
             return make_fifo(cwd + "/BAD");
         }},
        {"device node",
         [](const std::string& cwd, const std::string&) {
             return make_null_device(cwd + "/BAD");
         }},
        {"directory",
         [](const std::string& cwd, const std::string&) {
             return fs::create_directory(cwd + "/BAD");
         }},
    };
    for (const TestProgram& p : extractors()) {
        const Bytes archive = archive_of(p.format, members);
        for (const Kind& k : kinds) {
            for (const bool from_pipe : {false, true}) {
                const std::string what = std::string(p.name) + ", " + k.what +
                                         (from_pipe ? ", from a pipe" : ", from a file");
                ScratchDir root;
                const std::string cwd = root.file("cwd");
                const std::string outside = root.file("outside");
                fs::create_directory(cwd);
                fs::create_directory(outside);
                ASSERT_TRUE(write_file(outside + "/victim", TEXT));
                ASSERT_TRUE(write_file(root.file("ARCHIVE"), archive));
                if (!k.plant(cwd, outside)) {
                    std::printf("skipped (cannot be made here): %s\n", what.c_str());
                    continue;
                }
                const std::map<std::string, Bytes> outside_before = list_files(outside);
                RunOptions o;
                o.cwd = cwd;
                o.time_limit_seconds = 20;  // a FIFO that is waited on must not hang the suite
                std::vector<std::string> argv = argv_of(p, root.file("ARCHIVE"));
                if (from_pipe) {
                    o.stdin_bytes = archive;
                    argv.back() = "/dev/stdin";
                }
                const RunResult r = run_program(p.exe, argv, o);
                EXPECT_EQ(r.status, 2) << what;
                if (p.unpacker_texts) {
                    EXPECT_EQ(r.err, SJIS_WRITE_FAILED) << what;
                    EXPECT_EQ(r.out, listing_of(p.format, members, 2)) << what;
                } else {
                    EXPECT_NE(r.err.find(": BAD: cannot be created"), std::string::npos) << what;
                }
                EXPECT_EQ(read_file(cwd + "/BEFORE"), TEXT) << what;
                EXPECT_FALSE(fs::exists(fs::symlink_status(cwd + "/AFTER"))) << what;
                EXPECT_EQ(list_files(outside), outside_before) << what;
                EXPECT_EQ(list_files(root.path()).size(), 3U) << what;
            }
        }
    }
}

// A file of the member's name is replaced. One with other names (a hard
// link, here to a file outside the folder) is made anew under this name
// alone, so the outside file keeps its bytes, as tar does.
TEST(OutputSafety, ExistingFilesAreReplacedAndHardLinksAreNotWrittenThrough) {
    const Members members = {{"OLD", TEXT}, {"LINKED", TEXT}};
    for (const TestProgram& p : extractors()) {
        ScratchDir root;
        const std::string cwd = root.file("work");
        const std::string outside = root.file("outside");
        fs::create_directory(cwd);
        fs::create_directory(outside);
        ASSERT_TRUE(write_file(cwd + "/OLD", Bytes(5000, 0x33)));
        const Bytes victim(7000, 0x44);
        ASSERT_TRUE(write_file(outside + "/victim.txt", victim));
        const bool linked = make_hard_link(outside + "/victim.txt", cwd + "/LINKED");
        ASSERT_TRUE(write_file(root.file("ARCHIVE"), archive_of(p.format, members)));
        const RunResult r = run_on(p.exe, cwd, root.file("ARCHIVE"), p.lead);
        EXPECT_EQ(r.status, 0) << p.name << r.err;
        EXPECT_EQ(read_file(cwd + "/OLD"), TEXT) << p.name;
        EXPECT_EQ(read_file(cwd + "/LINKED"), TEXT) << p.name;
        EXPECT_EQ(read_file(outside + "/victim.txt"), victim) << p.name << ": written through";
        if (linked) {
            EXPECT_FALSE(fs::equivalent(cwd + "/LINKED", outside + "/victim.txt")) << p.name;
            EXPECT_EQ(fs::hard_link_count(outside + "/victim.txt"), 1u) << p.name;
        }
    }
}

#if defined(FAULT_INJECT_PATH)
// An existing file of the member's name is looked at, then opened: a swap
// of the name for a link in between (made by the fault library, so that
// the race is won every time) opens nothing through the link.
TEST(OutputSafety, ANameSwappedForALinkAfterTheLookIsNotWrittenThrough) {
    const Members members = {{"BAD", mixed_content(5000, 3)}};
    for (const TestProgram& p : extractors()) {
        ScratchDir root;
        const std::string cwd = root.file("work");
        const std::string outside = root.file("outside");
        fs::create_directory(cwd);
        fs::create_directory(outside);
        ASSERT_TRUE(write_file(cwd + "/BAD", to_bytes("an earlier file")));
        const Bytes victim(7000, 0x44);
        ASSERT_TRUE(write_file(outside + "/victim", victim));
        ASSERT_TRUE(write_file(root.file("ARCHIVE"), archive_of(p.format, members)));
        RunOptions o;
        o.cwd = cwd;
        o.time_limit_seconds = 60;
        o.environment = {std::string("LD_PRELOAD=") + FAULT_INJECT_PATH, "FAULT_SWAP_NAME=BAD",
                         "FAULT_SWAP_TARGET=" + outside + "/victim",
                         "ASAN_OPTIONS=verify_asan_link_order=0"};
        const RunResult r = run_program(p.exe, argv_of(p, root.file("ARCHIVE")), o);
        EXPECT_EQ(read_file(outside + "/victim"), victim) << p.name << ": written through";
        EXPECT_TRUE(fs::is_symlink(cwd + "/BAD")) << p.name << ": the swap was not made";
        if (p.unpacker_texts) {
            EXPECT_EQ(r.status, 2) << p.name;
            EXPECT_EQ(r.err, SJIS_WRITE_FAILED) << p.name;
        }
    }
}
#endif

TEST(OutputSafety, FileSizeLimitIsAWriteFailureWithTheListingKept) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    // The second member is large enough for every copying path (kernel copy,
    // whole blocks, runs longer than a buffer).
    const Bytes second = concat({mixed_content(300000, 5), Bytes(200000, 0x00)});
    const Members members = {{"FIRST", mixed_content(500, 4)}, {"SECOND", second}, {"THIRD", TEXT}};
    struct Case {
        long limit;
        size_t failing;  // the member whose write passes the limit
    };
    const std::vector<Case> cases = {{0, 0}, {1, 0}, {300, 0}, {1000, 1}, {400000, 1}};
    for (const TestProgram& p : extractors()) {
        ScratchDir root;
        ASSERT_TRUE(write_file(root.file("ARCHIVE"), archive_of(p.format, members)));
        for (const Case& c : cases) {
            const std::string what = std::string(p.name) + " limit " + std::to_string(c.limit);
            const std::string cwd = root.file("cwd" + std::to_string(c.limit));
            fs::create_directory(cwd);
            RunOptions o;
            o.cwd = cwd;
            o.file_size_limit = c.limit;
            const RunResult r = run_program(p.exe, argv_of(p, root.file("ARCHIVE")), o);
            EXPECT_EQ(r.status, 2) << what;
            if (p.unpacker_texts) {
                EXPECT_EQ(r.err, SJIS_WRITE_FAILED) << what;
                EXPECT_EQ(r.out, listing_of(p.format, members, c.failing + 1)) << what;
            } else {
                EXPECT_NE(r.err.find(members[c.failing].first + ": cannot be written: File too large"),
                          std::string::npos) << what << r.err;
            }
            // The unpackers leave the cut member's first bytes; mdtprs names a
            // member file only when it is whole.
            std::map<std::string, Bytes> want;
            for (size_t j = 0; j < c.failing + (p.unpacker_texts ? 1 : 0); ++j) {
                const Bytes& content = members[j].second;
                want[members[j].first] =
                    j < c.failing ? content : prefix(content, static_cast<size_t>(c.limit));
            }
            EXPECT_EQ(list_files(cwd), want) << what;
        }
    }
}

TEST(OutputSafety, LostStandardOutputIsAWriteFailure) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    if (!have_dev_full()) {
        GTEST_SKIP() << "no /dev/full";
    }
    const Members members = {{"ONE", TEXT}, {"TWO", TEXT}, {"THREE", TEXT}};
    struct Case {
        const char* what;
        std::string exe;
        Bytes archive;
        bool taken;  // a directory takes the name TWO: the run fails on its own
        int status;
        std::string err;
        size_t files;
    };
    const std::vector<Case> cases = {
        {"mdtunpack listing", MDTUNPACK_PATH, archive_of(TestFormat::MDT, members), false, 2, SJIS_WRITE_FAILED, 3},
        {"prsunpack listing", PRSUNPACK_PATH, archive_of(TestFormat::PRS, members), false, 2, SJIS_WRITE_FAILED, 3},
        {"mdtunpack, nothing printed", MDTUNPACK_PATH, Bytes(31, 0x41), false, 0, "", 0},
        {"mdtunpack, a failure of its own", MDTUNPACK_PATH, archive_of(TestFormat::MDT, members), true, 2,
         SJIS_WRITE_FAILED, 2},
        {"prsunpack, a failure of its own", PRSUNPACK_PATH, archive_of(TestFormat::PRS, members), true, 2,
         SJIS_WRITE_FAILED, 2},
        {"prsunpack, not an archive", PRSUNPACK_PATH, Bytes(40, 0x41), false, 1,
         SJIS_UNSUPPORTED_FORMAT, 0},
    };
    for (const Case& c : cases) {
        ScratchDir root;
        const std::string cwd = root.file("cwd");
        fs::create_directory(cwd);
        if (c.taken) {
            fs::create_directory(cwd + "/TWO");
        }
        ASSERT_TRUE(write_file(root.file("ARCHIVE"), c.archive));
        RunOptions o;
        o.cwd = cwd;
        o.stdout_path = "/dev/full";
        const RunResult r = run_program(c.exe, {c.exe, root.file("ARCHIVE")}, o);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what << ": one message, never two";
        EXPECT_EQ(list_files(cwd).size(), c.files) << c.what;
    }
}

TEST(OutputSafety, NegativePackedLengthEndsTheWalkFromFilesAndFifos) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    // Behind the negative member stand bytes that a walk going on (back into
    // the header just read, or forward) would take for further members.
    for (const int32_t packed : {-1, -31, -32, -33, INT32_MIN}) {
        const Bytes archive = concat({mdt_member("A", TEXT), mdt_header("NEG", packed, 5),
                                      mdt_member("C", TEXT), Bytes(64, 0x42)});
        const std::string what = "packed " + std::to_string(packed);
        const Extracted from_file = extract(MDTUNPACK_PATH, archive);
        EXPECT_EQ(from_file.run.status, 0) << what;
        EXPECT_EQ(from_file.run.err, "") << what;
        EXPECT_EQ(from_file.run.out,
                  listing_of(TestFormat::MDT, {{"A", TEXT}}) + mdt_listing_line("NEG", packed, 5))
            << what;
        const std::map<std::string, Bytes> want = {{"A", TEXT}, {"NEG", {}}};
        EXPECT_EQ(from_file.files, want) << what;
        expect_same_run(extract_from_fifo(MDTUNPACK_PATH, archive), from_file, what + " FIFO");
        expect_same_run(extract_from_pipe(MDTUNPACK_PATH, archive), from_file, what + " pipe");
    }
}

TEST(OutputSafety, NamesWindowsTreatsOnItsOwn) {
    // Windows opens a device for these names in every folder, drops trailing
    // dots and spaces, and cannot take bytes that are not code page 932 text.
    // Elsewhere they are ordinary file names.
    const bool windows = !POSIX_FIXTURES;
    struct Case {
        std::string name;
        bool refused_on_windows;
        std::string windows_file;  // the file Windows creates, where it creates one
    };
    const std::vector<Case> cases = {
        {"CON", true, ""},       {"nul", true, ""},       {"Aux.txt", true, ""},
        {"PRN.", true, ""},      {"COM1", true, ""},      {"lpt9.BIN", true, ""},
        {"COM1 .DAT", true, ""}, {"NUL  ", true, ""},     {"CONX", false, "CONX"},
        {"COM0", false, "COM0"}, {"XCON", false, "XCON"}, {"A.", false, "A"},
        {"B. .", false, "B"},    {"\x81", true, ""},      {"Z\xfc", true, ""},
    };
    for (const TestProgram& p : unpackers()) {
        for (const Case& c : cases) {
            if (p.format == TestFormat::PRS && c.name.find(' ') != std::string::npos) {
                continue;  // a space ends a PRS name part: no such PRS name
            }
            const std::string what = std::string(p.name) + " " + hex(to_bytes(c.name));
            ScratchDir root;
            const std::string cwd = root.file("cwd");
            fs::create_directory(native_path(cwd));
            const Members members = {{c.name, TEXT}};
            ASSERT_TRUE(write_file(root.file("ARCHIVE"), archive_of(p.format, members)));
            const RunResult r = run_on(p.exe, cwd, root.file("ARCHIVE"));
            const bool refused = windows && c.refused_on_windows;
            EXPECT_EQ(r.status, refused ? 2 : 0) << what;
            EXPECT_EQ(r.err, refused ? SJIS_WRITE_FAILED : "") << what;
            std::map<std::string, Bytes> want;
            if (!refused) {
                want[windows ? c.windows_file : c.name] = TEXT;
            }
            EXPECT_EQ(list_files(cwd), want) << what;
        }
    }
}
