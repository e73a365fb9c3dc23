// mdtprs's reading commands as a tar user reaches for them: --each apart by
// stem or whole name, extract -v, cat, list and extract by patterns (case
// ignored unless --match-case), and - as standard input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "tests/mdtprs_run.h"
#include "tests/program_table.h"
#include "tests/sample_archives.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const Bytes TEXT = to_bytes("Hello, archive!\n");
const Bytes RUNS = concat({Bytes(300, 0x00), to_bytes("xyz"), Bytes(1000, 0xff)});
const std::string SO_A = "\x83\x5c" "A.BIN";
const std::string SO_A_UTF8 = "\xe3\x82\xbd" "A.BIN";

// A POSIX shell's command line, for what only a shell sets up (a redirected
// file, a terminal by script(1)).
RunResult shell(const std::string& line, const std::string& cwd) {
    RunOptions o;
    o.cwd = cwd;
    o.time_limit_seconds = 20;
    return run_program("/bin/sh", {"/bin/sh", "-c", line}, o);
}

RunResult unpack(const std::string& exe, const std::string& archive, const std::string& cwd) {
    RunOptions o;
    o.cwd = cwd;
    o.time_limit_seconds = 60;
    return run_program(exe, {exe, archive}, o);
}

}  // namespace

// The README's own samples, one stem: each in a folder of its whole name,
// the unpackers' files; an archive of a stem of its own keeps the stem.
TEST(MdtprsReading, EachKeepsArchivesOfOneStemApart) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("sample.mdt"), sample_mdt_archive()));
    ASSERT_TRUE(write_file(dir.file("sample.prs"), sample_prs_archive()));
    ASSERT_TRUE(write_file(dir.file("other.mdt"), archive_of(TestFormat::MDT, {{"A", TEXT}})));
    const RunResult r = mdtprs({"extract", "--each", "--names=raw", "-C", "each", "sample.mdt",
                                "sample.prs", "other.mdt"},
                               dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& [archive, exe] :
         {std::pair<std::string, std::string>{"sample.mdt", MDTUNPACK_PATH},
          {"sample.prs", PRSUNPACK_PATH}}) {
        fs::create_directory(dir.file("u"));
        ASSERT_EQ(unpack(exe, "../" + archive, dir.file("u")).status, 0);
        EXPECT_EQ(list_files(dir.file("each/" + archive)), list_files(dir.file("u"))) << archive;
        fs::remove_all(dir.file("u"));
    }
    EXPECT_EQ(list_files(dir.file("each/other")), (std::map<std::string, Bytes>{{"A", TEXT}}));
    EXPECT_EQ(list_files(dir.file("each")).size(), 3u);
}

// -v: a line a file written, on standard output, its name as list shows it;
// none for a member passed over or kept.
TEST(MdtprsReading, ExtractVerboseListsEachFileWritten) {
    ScratchDir dir;
    Members members = {{"README.TXT", TEXT}, {"..", TEXT}, {SO_A, RUNS}};
    if (POSIX_FIXTURES) {
        members.push_back({"\x85\x40Z.BIN", TEXT});  // no reading: its bytes, Windows has none
    }
    ASSERT_TRUE(write_file(dir.file("a.mdt"), archive_of(TestFormat::MDT, members)));
    const RunResult r = mdtprs({"extract", "-v", "-C", "out", "a.mdt"}, dir.path());
    EXPECT_EQ(r.status, 1);  // .. passed over
    EXPECT_EQ(r.out, "README.TXT\n" + SO_A_UTF8 + "\n" + (POSIX_FIXTURES ? "\\x85@Z.BIN\n" : ""));
    EXPECT_EQ(r.err, "mdtprs: a.mdt: ..: passed over: a name the unpacker would not create\n");
    const RunResult kept = mdtprs({"extract", "-v", "-k", "-C", "out", "a.mdt", "*.TXT"},
                                  dir.path());
    EXPECT_EQ(kept.out, "");
    const RunResult quiet = mdtprs({"extract", "-C", "out2", "a.mdt", "README.TXT"}, dir.path());
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.status, 0) << quiet.err;
}

// cat: the selected members' bytes in archive order, nothing else on
// standard output; a pattern that matched none is said, status 1. No line
// end in the data: the harness reads a Windows program's output as text.
TEST(MdtprsReading, CatWritesTheMembersDataInArchiveOrder) {
    const Bytes TEXT = to_bytes("Hello, archive!");
    ScratchDir dir;
    const Members members = {{"README.TXT", TEXT}, {"TILES.BIN", RUNS}, {SO_A, TEXT}};
    ASSERT_TRUE(write_file(dir.file("a.mdt"), archive_of(TestFormat::MDT, members)));
    ASSERT_TRUE(write_file(dir.file("a.prs"), archive_of(TestFormat::PRS, members)));
    struct Case {
        std::vector<std::string> members;
        Bytes out;
        int status;
        std::string err;  // after "mdtprs: ARCHIVE: "
    };
    const std::vector<Case> cases = {
        {{"README.TXT"}, TEXT, 0, ""},
        {{"*"}, concat({TEXT, RUNS, TEXT}), 0, ""},
        // Archive order, whatever the order asked.
        {{"tiles.bin", "readme.*"}, concat({TEXT, RUNS}), 0, ""},
        {{"?A.BIN"}, TEXT, 0, ""},
        {{"[!R]*"}, concat({RUNS, TEXT}), 0, ""},
        {{"README.TXT", "NONE*"}, TEXT, 1, "NONE*: no such member\n"},
        {{"--match-case", "readme.txt"}, {}, 1, "readme.txt: no such member\n"},
    };
    for (const char* archive : {"a.mdt", "a.prs"}) {
        for (const Case& c : cases) {
            std::vector<std::string> args = {"cat", archive};
            args.insert(args.end(), c.members.begin(), c.members.end());
            const RunResult r = mdtprs(args, dir.path());
            const std::string what = std::string(archive) + " " + c.members.back();
            EXPECT_EQ(r.status, c.status) << what << r.err;
            EXPECT_EQ(r.raw_out, std::string(c.out.begin(), c.out.end())) << what;
            EXPECT_EQ(r.err, c.err.empty() ? "" : "mdtprs: " + std::string(archive) + ": " + c.err)
                << what;
        }
    }
    // A member cut short: its bytes as far as they go, and said.
    Bytes cut = archive_of(TestFormat::PRS, members);
    cut.resize(cut.size() - 4);
    ASSERT_TRUE(write_file(dir.file("cut.prs"), cut));
    const RunResult short_cat = mdtprs({"cat", "cut.prs", "*"}, dir.path());
    EXPECT_EQ(short_cat.status, 1);
    EXPECT_EQ(short_cat.raw_out.size(), 2 * TEXT.size() + RUNS.size() - 4);
    EXPECT_EQ(short_cat.err,
              "mdtprs: cut.prs: " + SO_A_UTF8 + ": cut short: 11 of 15 bytes written\n");
    // No MEMBER: refused by the command line.
    EXPECT_EQ(mdtprs({"cat", "a.mdt"}, dir.path()).status, 1);
}

// A terminal gets no member's bytes unless -f asks: a pty made by script(1).
TEST(MdtprsReading, CatRefusesATerminalUnlessForced) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    ScratchDir dir;
    if (shell("script -qec true /dev/null > /dev/null", dir.path()).status != 0) {
        GTEST_SKIP() << "no script(1) to make a terminal";
    }
    ASSERT_TRUE(write_file(dir.file("a.mdt"), archive_of(TestFormat::MDT, {{"A", TEXT}})));
    const std::string cat = std::string(MDTPRS_PATH) + " cat a.mdt A";
    const auto on_terminal = [&](const std::string& command, std::string& seen) {
        const RunResult r =
            shell("script -qec '" + command + "' typescript > /dev/null", dir.path());
        const Bytes b = read_file(dir.file("typescript"));
        seen.assign(b.begin(), b.end());
        return r.status;
    };
    std::string seen;
    EXPECT_EQ(on_terminal(cat, seen), 1);
    EXPECT_NE(seen.find("standard output: a terminal"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Hello, archive!"), std::string::npos) << seen;
    EXPECT_EQ(on_terminal(cat + " -f", seen), 0);
    EXPECT_NE(seen.find("Hello, archive!"), std::string::npos) << seen;
}

// list ARCHIVE [MEMBER...]: the rows the patterns select, by extract's rule;
// JSON the same.
TEST(MdtprsReading, ListFiltersByTheSamePatterns) {
    ScratchDir dir;
    const Members members = {{"README.TXT", TEXT}, {"TILES.BIN", RUNS}, {SO_A, TEXT}};
    ASSERT_TRUE(write_file(dir.file("a.prs"), archive_of(TestFormat::PRS, members)));
    const RunResult all = mdtprs({"list", "a.prs"}, dir.path());
    const RunResult some = mdtprs({"list", "a.prs", "*.bin"}, dir.path());
    EXPECT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(some.out, all.out.substr(all.out.find('\n') + 1));
    const RunResult exact = mdtprs({"list", "--match-case", "a.prs", "*.bin", "R*"}, dir.path());
    EXPECT_EQ(exact.status, 1);
    EXPECT_EQ(exact.out, all.out.substr(0, all.out.find('\n') + 1));
    EXPECT_EQ(exact.err, "mdtprs: a.prs: *.bin: no such member\n");
    const nlohmann::json j =
        nlohmann::json::parse(mdtprs({"list", "--json", "a.prs", "?A.BIN"}, dir.path()).out);
    ASSERT_EQ(j[0]["members"].size(), 1u);
    EXPECT_EQ(j[0]["members"][0]["name"], SO_A_UTF8);
    // The same patterns choose what extract writes.
    const RunResult x = mdtprs({"extract", "-C", "out", "a.prs", "*.bin"}, dir.path());
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(list_files(dir.file("out")).size(), 2u);
    const RunResult y = mdtprs({"extract", "--match-case", "-C", "out2", "a.prs", "*.bin"},
                               dir.path());
    EXPECT_EQ(y.status, 1);
    EXPECT_FALSE(fs::exists(dir.file("out2/TILES.BIN")));
}

// -: standard input. A pipe is read once: PRS is told by its tag; MDT from a
// pipe is told by identify and list (which read it whole) and needs
// --format for test, extract and cat. A regular file on standard input is
// read as a file.
TEST(MdtprsReading, DashIsStandardInput) {
    ScratchDir dir;
    const Members members = {{"README.TXT", TEXT}, {"TILES.BIN", RUNS}};
    const Bytes mdt = archive_of(TestFormat::MDT, members);
    const Bytes prs = archive_of(TestFormat::PRS, members);
    ASSERT_TRUE(write_file(dir.file("a.mdt"), mdt));
    ASSERT_TRUE(write_file(dir.file("a.prs"), prs));
    const std::string mdt_list = mdtprs({"list", "a.mdt"}, dir.path()).out;
    const std::string prs_list = mdtprs({"list", "a.prs"}, dir.path()).out;
    struct Case {
        std::vector<std::string> args;
        const Bytes* in;
        int status;
        std::string out;
    };
    const std::string needs = "--format=mdt";
    const std::vector<Case> cases = {
        {{"identify", "-"}, &mdt, 0, "-\tmdt\t2\t-\n"},
        {{"identify", "-"}, &prs, 0, "-\tprs\t2\t-\n"},
        {{"list", "-"}, &mdt, 0, mdt_list},
        {{"list", "-"}, &prs, 0, prs_list},
        {{"test", "-"}, &prs, 0, "-\tprs\tok\n"},
        {{"test", "-"}, &mdt, 1, ""},
        {{"test", "--format=mdt", "-"}, &mdt, 0, "-\tmdt\tok\n"},
        {{"cat", "-", "T*"}, &prs, 0, std::string(RUNS.begin(), RUNS.end())},
        {{"cat", "-", "T*"}, &mdt, 1, ""},
        {{"cat", "--format=mdt", "-", "T*"}, &mdt, 0, std::string(RUNS.begin(), RUNS.end())},
    };
    for (const Case& c : cases) {
        const RunResult r = mdtprs(c.args, dir.path(), *c.in);
        const std::string what = c.args[0] + (c.in == &mdt ? " mdt" : " prs") +
                                 std::to_string(c.args.size());
        EXPECT_EQ(r.status, c.status) << what << r.err;
        EXPECT_EQ(c.args[0] == "cat" ? r.raw_out : r.out, c.out) << what;
        if (c.status != 0) {
            EXPECT_EQ(r.err, "mdtprs: -: not a file: an MDT archive cannot be told from a pipe "
                             "(--format=mdt takes it as one)\n")
                << what;
        }
    }
    for (const Bytes* in : {&prs, &mdt}) {
        ScratchDir out;
        std::vector<std::string> args = {"extract", "-C", out.path(), "-"};
        if (in == &mdt) {
            args.insert(args.begin() + 1, needs);
        }
        const RunResult r = mdtprs(args, dir.path(), *in);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(list_files(out.path()),
                  (std::map<std::string, Bytes>{{"README.TXT", TEXT}, {"TILES.BIN", RUNS}}));
    }
    // A file redirected to standard input is a file: MDT told, no --format.
    // The redirection is the host's shell, which cannot start a program
    // that runs only under a cross build's emulator.
    if (!POSIX_FIXTURES || !test_emulator().empty()) {
        return;
    }
    for (const char* command : {"test -", "cat - README.TXT"}) {
        const RunResult r =
            shell(std::string(MDTPRS_PATH) + " " + command + " < a.mdt", dir.path());
        EXPECT_EQ(r.status, 0) << command << r.err;
        EXPECT_EQ(r.raw_out, std::string(command).rfind("test", 0) == 0
                                 ? "-\tmdt\tok\n"
                                 : std::string(TEXT.begin(), TEXT.end()))
            << command;
    }
}
