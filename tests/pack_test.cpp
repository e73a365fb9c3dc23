// mdtpack and prspack making new archives: the exact bytes, round trips
// through the unpackers, what they refuse, and write failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/pack_support.h"

namespace fs = std::filesystem;

namespace {

// The parentheses pick the count-and-value constructor: repeat(0x41, 263) is 263 bytes of 0x41.
// Braces would ask for a list of two elements instead.
Bytes repeat(uint8_t value, size_t n) {
    return Bytes(n, value);
}

// Both layouts and the coding, each example once.
const Files EXAMPLES = {
    {"TILES.BIN", {0x41, 0x41, 0x41, 0x41, 0x42}},
    {"FF.DAT", {0xff, 0xff, 0xff, 0xff, 0x10}},
    {"RUN", repeat(0x41, 263)},
    {"LONE", {0xff}},
    {"EMPTY", {}},
    {".BIN", to_bytes("x")},
    {"A.", to_bytes("y")},
    {"ABCDEFGHIJKL", to_bytes("z")},
    {"AB.CDEFG", to_bytes("w")},
    {"ABCDEFGHI.J", to_bytes("v")},
};

// Keeps the order of the list, since the order of the arguments is the order of the members that
// the expected bytes are built from.
std::vector<std::string> names_of(const Files& files) {
    std::vector<std::string> names;
    for (const auto& f : files) {
        names.push_back(f.first);
    }
    return names;
}

}  // namespace

TEST(Pack, NewArchivesAreByteExact) {
    for (const Packer& p : packers()) {
        ScratchDir dir;
        write_files(dir.path(), EXAMPLES);
        std::vector<std::string> args = {"-v", "OUT"};
        for (const std::string& n : names_of(EXAMPLES)) {
            args.push_back(n);
        }
        // The run starts inside the scratch folder, so the bare names in the arguments reach the
        // files just written there and OUT lands beside them.
        const RunResult r = run_in(p.exe, dir.path(), args);
        ASSERT_EQ(r.status, 0) << p.what << r.err;
        EXPECT_EQ(r.err, "") << p.what;
        std::string listing;
        // With -v a new archive prints one line for each member, its name and its unpacked size,
        // in argument order: the first is "TILES.BIN 5".
        for (const auto& [name, content] : EXAMPLES) {
            listing += name + " " + std::to_string(content.size()) + "\n";
        }
        EXPECT_EQ(r.out, listing) << p.what;
        // Both sides become hex text, so a mismatch is reported as readable digits and not as a
        // list of numbers.
        EXPECT_EQ(hex(read_file(dir.file("OUT"))), hex(p.expected(EXAMPLES))) << p.what;
    }
}

TEST(Pack, ContentsRoundTripThroughTheUnpackers) {
    Bytes literals(70000);
    // The values count 0 to 250 and start again, so no two neighbouring bytes are equal and the
    // content holds no run at all. 70000 bytes also takes the literals past 65535, the most a
    // 16-bit count can state.
    for (size_t i = 0; i < literals.size(); ++i) {
        literals[i] = static_cast<uint8_t>(i % 251);
    }
    // R255, R256 and R257 lie on both sides of the point where a one-byte count overflows. The
    // first byte pair of the katakana name ends in 5c, the ASCII backslash, which must not be
    // taken for a path separator. Its literal is split because the hex escape would otherwise
    // swallow the A that follows.
    const Files files = {
        {"EMPTY", {}},
        {"FFFIRST", concat({repeat(0xff, 300), {0x01}, repeat(0xff, 2)})},
        {"R255", repeat(0x20, 255)},
        {"R256", repeat(0x20, 256)},
        {"R257", repeat(0x20, 257)},
        {"R100000", repeat(0x00, 100000)},
        {"LITERALS", literals},
        {"MIXED.DAT", mixed_content(3000000, 9)},  // past the packers' pieces
        {"\x83\x5c" "A.BIN", to_bytes("katakana so\n")},
        {"\x82\xa0\x82\xa2.TXT", to_bytes("hiragana\n")},
    };
    for (const Packer& p : packers()) {
        ScratchDir dir;
        write_files(dir.file("in"), files);
        // Whole paths, so that a Windows child gets the names as the system
        // spells them (a relative argument goes through its ANSI code page).
        std::vector<std::string> args = {dir.file("ARCHIVE")};
        for (const std::string& n : names_of(files)) {
            args.push_back(dir.file("in/" + n));
        }
        const RunResult r = run_in(p.exe, dir.path(), args);
        ASSERT_EQ(r.status, 0) << p.what << r.err;
        EXPECT_EQ(read_file(dir.file("ARCHIVE")), p.expected(files)) << p.what;
        // A map forgets the order, which the byte comparison above has already checked. A missing,
        // extra or altered file still makes the two maps differ.
        const std::map<std::string, Bytes> want(files.begin(), files.end());
        EXPECT_EQ(unpack_into(p.unpacker, dir.file("ARCHIVE"), dir.file("out")), want) << p.what;
    }
}

TEST(Pack, RefusalsWriteNothingAndLeaveTheEarlierArchive) {
    // A case runs with both packers on every system unless it says otherwise: mdt and prs switch a
    // packer off, and where limits the case to one kind of system.
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after the archive
        std::string message;            // the line on standard error
        bool mdt = true;
        bool prs = true;
        enum Where { BOTH, POSIX, WINDOWS } where = BOTH;  // POSIX: a fixture Windows has not
    };
    // Two cases put the acceptable GOOD before the bad argument, so a refusal that comes only at a
    // later member must still leave OUT as it was.
    const std::vector<Case> cases = {
        {"name too long", {"ABCDEFGHIJKLM"}, "ABCDEFGHIJKLM: not a member name"},
        {"a colon", {"A:B"}, "A:B: not a member name"},
        {"a lone backslash", {"A\\B"}, "A\\B: not a member name", true, true, Case::POSIX},
        {"the name ..", {"sub/.."}, "sub/..: not a member name"},
        {"a trailing slash", {"sub/"}, "sub/: not a member name"},
        {"a space (PRS)", {"A B"}, "A B: not a member name", false, true},
        {"two of one name", {"GOOD", "sub/GOOD"}, "sub/GOOD: a second member of the same name"},
        {"missing", {"GOOD", "NOPE"}, "NOPE: cannot be read: No such file or directory"},
        {"a directory", {"sub"}, "sub: not a regular file"},
        {"a FIFO", {"FIFO"}, "FIFO: not a regular file", true, true, Case::POSIX},
        {"a link to a device", {"NULL"}, "NULL: not a regular file", true, true, Case::POSIX},
        {"a device name", {"sub/nul.txt"}, "sub/nul.txt: a device name on Windows", true, true,
         Case::WINDOWS},
        {"no file", {}, "FILE: missing"},
        {"an unknown option", {"--bogus"}, "--bogus: unknown option"},
    };
    for (const Packer& p : packers()) {
        ScratchDir dir;
        // The badly named files do exist, so their refusal must be about the name and cannot pass
        // as a missing file.
        write_files(dir.path(), {{"GOOD", to_bytes("good")}, {"A B", {}}, {"ABCDEFGHIJKLM", {}}});
        // This has the same last name as the GOOD above but other bytes. Given together they would
        // be two members called GOOD.
        write_files(dir.file("sub"), {{"GOOD", to_bytes("other")}});
        if (POSIX_FIXTURES) {
            write_files(dir.path(), {{"A:B", {}}, {"A\\B", {}}});
            ASSERT_TRUE(make_fifo(dir.file("FIFO")));
            ASSERT_TRUE(make_symlink("/dev/null", dir.file("NULL")));
        }
        ASSERT_TRUE(write_file(dir.file("OUT"), earlier_archive(p)));
        // Taken once, after every fixture and the earlier archive are in place. One snapshot
        // serves all the cases because none of them may change the folder, so a case that does
        // write makes the later ones fail as well.
        const std::map<std::string, Bytes> before = list_files(dir.path());
        for (const Case& c : cases) {
            if ((std::string(p.what) == "mdtpack" && !c.mdt) ||
                (std::string(p.what) == "prspack" && !c.prs) ||
                (c.where == Case::POSIX && !POSIX_FIXTURES) ||
                (c.where == Case::WINDOWS && POSIX_FIXTURES)) {
                continue;
            }
            std::vector<std::string> args = {"OUT"};
            // The unknown option has to stand before the archive, so this case replaces the whole
            // argument list. The others append to OUT, and the case without files leaves OUT alone
            // on the line.
            if (c.args.size() == 1 && c.args[0] == "--bogus") {
                args = {"--bogus", "OUT", "GOOD"};
            } else {
                args.insert(args.end(), c.args.begin(), c.args.end());
            }
            const std::string what = std::string(p.what) + ", " + c.what;
            const RunResult r = run_in(p.exe, dir.path(), args);
            // Status 1 stands for refused arguments or input. The write failures further down
            // expect 2.
            EXPECT_EQ(r.status, 1) << what;
            // The first line; a usage error adds a hint after it.
            EXPECT_EQ(r.err.rfind(std::string(p.what) + ": " + c.message, 0), 0u)
                << what << ": " << r.err;
            EXPECT_EQ(r.out, "") << what;
            EXPECT_EQ(list_files(dir.path()), before) << what;
        }
    }
}

// A file that is larger when read than when looked at: /proc/version
// states a size of 0 and then reads as a line of text.
TEST(Pack, AFileThatChangesWhileReadIsRefused) {
    // The order of the two tests matters: file_size throws for a path that does not exist, and the
    // first test keeps it from being reached on systems without /proc.
    if (!fs::is_regular_file("/proc/version") || fs::file_size("/proc/version") != 0) {
        GTEST_SKIP() << "no /proc/version of size 0";
    }
    for (const Packer& p : packers()) {
        for (const bool rebuild : {false, true}) {
            ScratchDir dir;
            ASSERT_TRUE(write_file(dir.file("OUT"), earlier_archive(p)));
            // The member has the name of the file in /proc, so the rebuild pairs the two, and its
            // length of 0 equals the size the file states.
            const Bytes original = p.expected({{"version", {}}});
            ASSERT_TRUE(write_file(dir.file("ORIG"), original));
            const std::map<std::string, Bytes> before = list_files(dir.path());
            // A rebuild compares the member with the file first: with a
            // length of 0 they differ as soon as the file reads a byte.
            const std::vector<std::string> args =
                rebuild ? std::vector<std::string>{"--from", "ORIG", "OUT", "/proc"}
                        : std::vector<std::string>{"OUT", "/proc/version"};
            const std::string what = std::string(p.what) + (rebuild ? " rebuild" : " new");
            const RunResult r = run_in(p.exe, dir.path(), args);
            EXPECT_EQ(r.status, 1) << what;
            // One line: a refused rebuild leaves out every file alike, so it
            // names none of the rest of /proc. Under Wine the path is spelled
            // Z:\proc\version.
            const std::string message = "version: changed while it was read\n";
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
            // Only the start and the end of the line are checked, because the path between them is
            // spelled differently from system to system.
            EXPECT_EQ(r.err.rfind(std::string(p.what) + ": ", 0), 0u) << what << ": " << r.err;
            // The size test must come first: on a shorter text the unsigned subtraction would wrap
            // round, and compare would throw for a position past the end.
            EXPECT_TRUE(r.err.size() >= message.size() &&
                        r.err.compare(r.err.size() - message.size(), message.size(), message) == 0)
                << what << ": " << r.err;
            EXPECT_EQ(list_files(dir.path()), before) << what;
        }
    }
}

// The limit follows from the data offset, which has two bytes in the header. 2047 members put the
// data at 65520, while 2048 would need 16 + 32 x 2048 = 65552, more than the 65535 that fit.
TEST(Pack, PrsTakesAtMost2047Members) {
    ScratchDir dir;
    std::vector<std::string> args = {"OUT"};
    Files files;
    for (int i = 0; i < 2048; ++i) {
        files.push_back({"F" + std::to_string(i), {}});
        args.push_back(files.back().first);
    }
    write_files(dir.path(), files);
    RunResult r = run_in(PRSPACK_PATH, dir.path(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prspack: OUT: too many members (2047 at most)\n");
    EXPECT_FALSE(fs::exists(dir.file("OUT")));
    // Dropping the last entry from both lists keeps the arguments and the expected members in
    // step. F2047 stays on disk but is no longer passed.
    args.pop_back();
    files.pop_back();
    r = run_in(PRSPACK_PATH, dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes a = read_file(dir.file("OUT"));
    // Little-endian: f0 in byte 8 and ff in byte 9 give 240 + 255 x 256 = 65520.
    EXPECT_EQ(a[8] | a[9] << 8, 65520);  // the data offset, 16 + 32 x 2047
    EXPECT_EQ(a, expected_prs(files));
}

TEST(Pack, AFileSizeLimitIsAWriteFailureThatLeavesTheEarlierArchive) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    struct Limit {
        const char* what;
        size_t input;  // bytes of the one input
        long limit;
    };
    // Inside the header or directory, in a small input, and in the middle of
    // an input larger than the archive's buffer (written straight through).
    const std::vector<Limit> limits = {{"at 0", 200000, 0},
                                       {"at 10", 200000, 10},
                                       {"small input", 200000, 100000},
                                       {"past the buffer", 3000000, 1500000}};
    for (const Limit& l : limits) {
        const Files files = {{"BIG", mixed_content(l.input, 3)}};
        for (const Packer& p : packers()) {
            for (const bool rebuild : {false, true}) {
                ScratchDir dir;
                write_files(dir.path(), files);
                // The original of the rebuild has other bytes, so the file replaces it.
                ASSERT_TRUE(write_file(dir.file("ORIG"), p.expected({{"BIG", to_bytes("old")}})));
                ASSERT_TRUE(write_file(dir.file("OUT"), earlier_archive(p)));
                const std::map<std::string, Bytes> before = list_files(dir.path());
                // The rebuild names no folder, so BIG has to be found in the folder of the run. If
                // it were left out, the archive would keep the short old member and never reach
                // the larger limits.
                const std::vector<std::string> args =
                    rebuild ? std::vector<std::string>{"--from", "ORIG", "OUT"}
                            : std::vector<std::string>{"OUT", "BIG"};
                const std::string what =
                    std::string(p.what) + (rebuild ? " rebuild, " : " new, ") + l.what;
                const RunResult r = run_in(p.exe, dir.path(), args, l.limit);
                EXPECT_EQ(r.status, 2) << what;
                // On POSIX a write past the limit also raises SIGXFSZ, which by default ends the
                // process. The message therefore shows that the run survived the signal and
                // reported the failed write itself.
                EXPECT_EQ(r.err, std::string(p.what) + ": OUT: cannot be written: File too large\n")
                    << what;
                // The whole folder is compared and not OUT alone, so a partly written file left
                // beside it fails the test too.
                EXPECT_EQ(list_files(dir.path()), before) << what;
            }
        }
    }
}

TEST(Pack, AnArchiveThatCannotBeCreatedIsAWriteFailure) {
    for (const Packer& p : packers()) {
        ScratchDir dir;
        write_files(dir.path(), {{"GOOD", to_bytes("good")}});
        // The original is valid, so the rebuild gets past reading it and the missing folder is the
        // only thing left to fail.
        ASSERT_TRUE(write_file(dir.file("ORIG"), p.expected({{"GOOD", to_bytes("old")}})));
        for (const bool rebuild : {false, true}) {
            const std::vector<std::string> args =
                rebuild ? std::vector<std::string>{"--from", "ORIG", "nofolder/OUT"}
                        : std::vector<std::string>{"nofolder/OUT", "GOOD"};
            const RunResult r = run_in(p.exe, dir.path(), args);
            EXPECT_EQ(r.status, 2) << p.what;
            EXPECT_EQ(r.err, std::string(p.what) +
                                 ": nofolder/OUT: cannot be created: No such file or directory\n")
                << p.what;
        }
    }
}

TEST(Pack, HelpAndVersionAnswerOnStandardOutput) {
    for (const Packer& p : packers()) {
        ScratchDir dir;
        RunResult r = run_in(p.exe, dir.path(), {"--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: ") + p.what + " [-v] [-f] ARCHIVE FILE...\n", 0),
                  0u)
            << r.out;
        r = run_in(p.exe, dir.path(), {"--version"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string(p.what) + " ", 0), 0u) << r.out;
        // After --, a name that looks like an option is a file.
        write_files(dir.path(), {{"-v", to_bytes("dash")}});
        r = run_in(p.exe, dir.path(), {"--", "OUT", "-v"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("OUT")), p.expected({{"-v", to_bytes("dash")}}));
    }
}

// On /dev/full every write fails for lack of space. Buffered output can seem to succeed until it
// is flushed, so the failure shows only if the program checks its output after flushing.
TEST(Pack, AListingThatCannotBeWrittenIsAWriteFailure) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    if (!have_dev_full()) {
        GTEST_SKIP() << "no /dev/full";
    }
    for (const Packer& p : packers()) {
        ScratchDir dir;
        write_files(dir.path(), {{"GOOD", to_bytes("good")}});
        const Bytes original = p.expected({{"GOOD", to_bytes("old")}});
        ASSERT_TRUE(write_file(dir.file("ORIG"), original));
        // A new archive, a rebuild, and a run that only prints: the same status and message must
        // come from all three.
        const std::vector<std::vector<std::string>> runs = {
            {"-v", "OUT", "GOOD"}, {"-v", "--from", "ORIG", "OUT"}, {"--help"}};
        for (const auto& args : runs) {
            RunOptions o;
            o.cwd = dir.path();
            o.stdout_path = "/dev/full";
            // run_program takes the complete argument vector, so the program itself goes first
            // here.
            std::vector<std::string> argv = {p.exe};
            argv.insert(argv.end(), args.begin(), args.end());
            ASSERT_TRUE(write_file(dir.file("OUT"), earlier_archive(p)));
            const std::map<std::string, Bytes> before = list_files(dir.path());
            const RunResult r = run_program(p.exe, argv, o);
            const std::string what = std::string(p.what) + " " + args[0] + " " + args.back();
            EXPECT_EQ(r.status, 2) << what;
            EXPECT_EQ(r.err, std::string(p.what) + ": standard output: cannot be written\n")
                << what;
            // The listing is checked before the archive is named.
            EXPECT_EQ(list_files(dir.path()), before) << what;
        }
        // Without -v nothing is printed, so nothing is lost.
        RunOptions o;
        o.cwd = dir.path();
        o.stdout_path = "/dev/full";
        // The same full device with status 0 shows that the failures above come from lost output,
        // not from the redirection as such.
        const RunResult r = run_program(p.exe, {p.exe, "OUT", "GOOD"}, o);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}
