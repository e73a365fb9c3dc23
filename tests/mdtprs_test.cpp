// mdtprs, one command at a time: identify, list and test over tables of
// tiny archives (right, odd and of the wrong format), extract with its
// folder, selection, -k and --each, names read from code page 932 and back
// in both name modes, the JSON documents parsed back, the command line.
// The member-file rules it shares with the unpackers are proven by their
// own tables (tests/unpackers_test.cpp, tests/output_safety_test.cpp).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "tests/program_table.h"
#include "tests/mdtprs_run.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const Bytes TEXT = to_bytes("Hello, archive!\n");
const Bytes RUNS = concat({Bytes(300, 0x00), to_bytes("xyz"), Bytes(1000, 0xff)});
// Shift-JIS names whose second byte is 5c, the backslash: "ソA.BIN", "表.TXT".
const std::string SO_A = "\x83\x5c" "A.BIN";
const std::string HYOU = "\x95\x5c.TXT";
const std::string SO_A_UTF8 = "\xe3\x82\xbd" "A.BIN";
const std::string HYOU_UTF8 = "\xe8\xa1\xa8.TXT";
// The file extract makes of SO_A, as list_files gives its name: UTF-8 on
// POSIX; on Windows the system's own file of the code page 932 name.
const std::string SO_A_FILE = POSIX_FIXTURES ? SO_A_UTF8 : SO_A;
// A lead byte and a second byte with no character between them (row 85 is
// unassigned): no code page 932 reading.
const std::string NO_READING = "\x85\x40Z.BIN";

const Members MEMBERS = {{"README.TXT", TEXT}, {"TILES.BIN", RUNS}, {SO_A, TEXT}};

}  // namespace

TEST(Mdtprs, IdentifyTellsEachFormatAndWhyNot) {
    ScratchDir dir;
    Bytes tail = archive_of(TestFormat::MDT, MEMBERS);
    append(tail, Bytes(7, 0));
    Bytes cut_prs = archive_of(TestFormat::PRS, MEMBERS);
    cut_prs.resize(cut_prs.size() - 5);
    const Bytes negative = concat({mdt_member("A", TEXT), mdt_header("NEG", -4, 3)});
    const Bytes past_end = concat({mdt_member("A", TEXT), mdt_header("BIG", 4000, 3)});
    Bytes prs_dir_short = prs_header(40, 16 + 40 * 32);
    append(prs_dir_short, prs_entry("A", "", 3));
    struct Case {
        const char* file;
        Bytes bytes;
        std::string line;  // after "FILE\t"
    };
    const std::vector<Case> cases = {
        {"a.mdt", archive_of(TestFormat::MDT, MEMBERS), "mdt\t3\t-"},
        {"a.prs", archive_of(TestFormat::PRS, MEMBERS), "prs\t3\t-"},
        // The name does not decide: a PRS archive under an MDT name.
        {"b.mdt", archive_of(TestFormat::PRS, MEMBERS), "prs\t3\t-"},
        {"tail.mdt", tail, "mdt\t3\ta tail of 7 bytes"},
        {"odd.mdt",
         archive_of(TestFormat::MDT, {{"..", TEXT}, {"X", TEXT}, {"X", RUNS}, {"a/b", TEXT}}),
         // Duplicates are told by list and test: counting them would take
         // memory per member, which identify never does.
         "mdt\t4\t2 refused names"},
        {"cut.prs", cut_prs, "prs\t3\t1 record cut short"},
        {"text.md", to_bytes("# A README\n\nSome words that are no archive at all.\n"),
         "unknown\t0\tnot PRS (no \"pra\" tag); not MDT: member 0 runs past the end"},
        {"empty", {}, "unknown\t0\tnot PRS (no \"pra\" tag); not MDT: no member"},
        {"negative.mdt", negative,
         "unknown\t0\tnot PRS (no \"pra\" tag); not MDT: member 1 has a negative length"},
        // A whole member, then one the file ends within: cut short.
        {"past.mdt", past_end, "mdt\t2\t1 member cut short"},
        {"refused.mdt", archive_of(TestFormat::MDT, {{"..", TEXT}}),
         "unknown\t0\tnot PRS (no \"pra\" tag); not MDT: no member the unpacker would create"},
        {"short.prs", Bytes{'p', 'r', 'a', 0, 0, 0, 2, 0}, "unknown\t0\tshorter than a PRS header"},
        // The tag alone is still the tag.
        {"tag.prs", to_bytes("pra"), "unknown\t0\tshorter than a PRS header"},
        {"header.prs", prs_header(0, 16), "prs\t0\t-"},
        {"dir.prs", prs_dir_short, "unknown\t0\tthe directory runs past the end"},
    };
    std::vector<std::string> args = {"identify"};
    std::string want;
    for (const Case& c : cases) {
        ASSERT_TRUE(write_file(dir.file(c.file), c.bytes));
        args.emplace_back(c.file);
        want += std::string(c.file) + "\t" + c.line + "\n";
    }
    const RunResult all = mdtprs(args, dir.path());
    EXPECT_EQ(all.out, want);
    EXPECT_EQ(all.status, 1);  // some are unknown
    EXPECT_EQ(all.err, "");
    const RunResult known = mdtprs({"identify", "a.mdt", "a.prs"}, dir.path());
    EXPECT_EQ(known.status, 0);
    const RunResult missing = mdtprs({"identify", "missing"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "missing\tunknown\t0\tcannot be opened: No such file or directory\n");
}

TEST(Mdtprs, ListShowsEveryMemberWithItsFlagsFromHeadersAlone) {
    ScratchDir dir;
    const Members odd = {{"A.BIN", TEXT}, {"..", TEXT}, {SO_A, RUNS}, {"A.BIN", RUNS},
                         {NO_READING, TEXT}};
    ASSERT_TRUE(write_file(dir.file("odd.mdt"), archive_of(TestFormat::MDT, odd)));
    ASSERT_TRUE(write_file(dir.file("odd.prs"), archive_of(TestFormat::PRS, odd)));
    const auto packed = [](const Bytes& b) { return std::to_string(reference_encode(b).size()); };
    const std::string t = std::to_string(TEXT.size());
    const std::string r = std::to_string(RUNS.size());
    const int64_t m1 = 32 + static_cast<int64_t>(reference_encode(TEXT).size());
    const int64_t m2 = 2 * m1;
    const int64_t m3 = m2 + 32 + static_cast<int64_t>(reference_encode(RUNS).size());
    const int64_t m4 = m3 + 32 + static_cast<int64_t>(reference_encode(RUNS).size());
    const std::string mdt_lines =
        "0\tA.BIN\t0\t" + packed(TEXT) + "\t" + t + "\tduplicate\n" +
        "1\t..\t" + std::to_string(m1) + "\t" + packed(TEXT) + "\t" + t + "\trefused\n" +
        "2\t" + SO_A_UTF8 + "\t" + std::to_string(m2) + "\t" + packed(RUNS) + "\t" + r + "\t-\n" +
        "3\tA.BIN\t" + std::to_string(m3) + "\t" + packed(RUNS) + "\t" + r + "\t-\n" +
        "4\t\\x85@Z.BIN\t" + std::to_string(m4) + "\t" + packed(TEXT) + "\t" + t + "\traw-name\n";
    const int64_t d = 16 + 5 * 32;
    const int64_t t3 = 3 + static_cast<int64_t>(TEXT.size());
    const int64_t r3 = 3 + static_cast<int64_t>(RUNS.size());
    const auto prs_lines_of = [&](const std::string& so_a, const std::string& no_reading,
                                  const std::string& no_reading_flags) {
        return "0\tA.BIN\t" + std::to_string(d) + "\t" + t + "\tduplicate\n" +
               "1\t..\t" + std::to_string(d + t3) + "\t" + t + "\trefused\n" +
               "2\t" + so_a + "\t" + std::to_string(d + 2 * t3) + "\t" + r + "\t-\n" +
               "3\tA.BIN\t" + std::to_string(d + 2 * t3 + r3) + "\t" + r + "\t-\n" +
               "4\t" + no_reading + "\t" + std::to_string(d + 2 * t3 + 2 * r3) + "\t" + t +
               "\t" + no_reading_flags + "\n";
    };
    const std::string prs_lines = prs_lines_of(SO_A_UTF8, "\\x85@Z.BIN", "raw-name");
    const RunResult one = mdtprs({"list", "odd.mdt"}, dir.path());
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, mdt_lines);
    const RunResult both = mdtprs({"list", "--each", "odd.mdt", "odd.prs"}, dir.path());
    EXPECT_EQ(both.out, "odd.mdt:\n" + mdt_lines + "\nodd.prs:\n" + prs_lines);
    // --raw-names: the bytes as the unpackers take them, a backslash (the
    // second byte of ソ) as \\ so that no name forges an escape, and no
    // raw-name flag: every name is shown as its bytes. The whole lines.
    const RunResult raw = mdtprs({"list", "--raw-names", "odd.prs"}, dir.path());
    EXPECT_EQ(raw.out, prs_lines_of("\x83\\\\A.BIN", NO_READING, "-"));
    // A member whose data the file lacks is listed, and flagged: after a
    // whole member the file is one cut short, with the format given or not.
    Bytes cut = archive_of(TestFormat::MDT, {{"A", TEXT}, {"B", RUNS}});
    cut.resize(cut.size() - 3);
    ASSERT_TRUE(write_file(dir.file("cut.mdt"), cut));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", "cut.mdt"}, {"list", "--format=mdt", "cut.mdt"}}) {
        const RunResult cut_list = mdtprs(args, dir.path());
        EXPECT_EQ(cut_list.status, 0) << args.size();
        EXPECT_EQ(cut_list.err, "") << args.size();
        EXPECT_NE(cut_list.out.find("\tshort\n"), std::string::npos) << cut_list.out;
    }
}

TEST(Mdtprs, ListReadsNoMemberDataEvenPastTwoGigabytes) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    // A member of 2 GiB less a little, its data a hole in a sparse file: a
    // listing that read it would read 2 GiB of zeros and still list.
    // Reading only headers it lists them and ends at once; the time limit
    // bounds it.
    const int32_t big = INT32_MAX - 64;
    Bytes first = mdt_header("HUGE1", big, big);
    Bytes second = mdt_header("HUGE2", 8, 8);
    ScratchDir dir;
    int64_t allocated = 0;
    if (!write_sparse_file(dir.file("big.mdt"),
                           {{0, first}, {32 + int64_t{big}, second},
                            {64 + int64_t{big}, Bytes(8, 0x41)}},
                           allocated) ||
        allocated > (int64_t{64} << 20)) {
        GTEST_SKIP() << "no sparse files here";
    }
    RunOptions o;
    o.cwd = dir.path();
    o.time_limit_seconds = 10;
    const RunResult r =
        run_program(MDTPRS_PATH, {MDTPRS_PATH, "list", "big.mdt"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\tHUGE1\t0\t" + std::to_string(big) + "\t" + std::to_string(big) +
                         "\t-\n1\tHUGE2\t" + std::to_string(32 + int64_t{big}) + "\t8\t8\t-\n");
}

// Three members of one name: list flags every member a later one replaces
// (0 and 1), test names each as the next is met (0, then 1). The same from
// an MDT file (its names settled by hash and read again), a PRS directory
// and an MDT archive from a pipe (its names kept as met).
TEST(Mdtprs, EveryEarlierMemberOfANameIsADuplicate) {
    const Members three = {{"X", TEXT}, {"X", RUNS}, {"X", TEXT}};
    const std::string t = std::to_string(TEXT.size());
    const std::string r = std::to_string(RUNS.size());
    const std::string pt = std::to_string(reference_encode(TEXT).size());
    const std::string pr = std::to_string(reference_encode(RUNS).size());
    const int64_t m1 = 32 + static_cast<int64_t>(reference_encode(TEXT).size());
    const int64_t m2 = m1 + 32 + static_cast<int64_t>(reference_encode(RUNS).size());
    const std::string mdt_list = "0\tX\t0\t" + pt + "\t" + t + "\tduplicate\n" +
                                 "1\tX\t" + std::to_string(m1) + "\t" + pr + "\t" + r + "\tduplicate\n" +
                                 "2\tX\t" + std::to_string(m2) + "\t" + pt + "\t" + t + "\t-\n";
    const int64_t d = 16 + 3 * 32;
    const int64_t t3 = 3 + static_cast<int64_t>(TEXT.size());
    const int64_t r3 = 3 + static_cast<int64_t>(RUNS.size());
    const std::string prs_list = "0\tX\t" + std::to_string(d) + "\t" + t + "\tduplicate\n" +
                                 "1\tX\t" + std::to_string(d + t3) + "\t" + r + "\tduplicate\n" +
                                 "2\tX\t" + std::to_string(d + t3 + r3) + "\t" + t + "\t-\n";
    const auto tested = [](const std::string& file, const char* format) {
        return file + "\t0\tX\tduplicate\n" + file + "\t1\tX\tduplicate\n" + file + "\t" +
               format + "\t2 oddities\n";
    };
    ScratchDir dir;
    const Bytes mdt = archive_of(TestFormat::MDT, three);
    ASSERT_TRUE(write_file(dir.file("x.mdt"), mdt));
    ASSERT_TRUE(write_file(dir.file("x.prs"), archive_of(TestFormat::PRS, three)));
    struct Case {
        std::vector<std::string> args;
        std::optional<Bytes> in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"list", "x.mdt"}, std::nullopt, mdt_list},
        {{"list", "x.prs"}, std::nullopt, prs_list},
        {{"list", "--format=mdt", "/dev/stdin"}, mdt, mdt_list},
        {{"test", "x.mdt"}, std::nullopt, tested("x.mdt", "mdt")},
        {{"test", "x.prs"}, std::nullopt, tested("x.prs", "prs")},
        {{"test", "--format=mdt", "/dev/stdin"}, mdt, tested("/dev/stdin", "mdt")},
    };
    for (const Case& c : cases) {
        if (c.in && !POSIX_FIXTURES) {
            continue;  // no /dev/stdin under Wine
        }
        const RunResult run = mdtprs(c.args, dir.path(), c.in);
        EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(run.status, c.args[0] == "list" ? 0 : 1) << c.args.back() << run.err;
    }
    const RunResult note = mdtprs({"list", "--json", "x.mdt"}, dir.path());
    EXPECT_NE(note.out.find("\"note\":\"2 duplicates\""), std::string::npos) << note.out;
}

TEST(Mdtprs, TestReportsEveryOddityAndWritesNothing) {
    Bytes early = mdt_header("EARLY", 4, 50);  // four literal bytes: the coding ends at 4 of 50
    append(early, to_bytes("abcd"));
    Bytes tail = archive_of(TestFormat::MDT, {{"A", TEXT}});
    append(tail, Bytes(5, 1));
    Bytes cut_prs = archive_of(TestFormat::PRS, {{"A", TEXT}, {"B", RUNS}});
    cut_prs.resize(cut_prs.size() - 10);
    struct Case {
        const char* file;
        Bytes bytes;
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"clean.mdt", archive_of(TestFormat::MDT, MEMBERS), 0, "clean.mdt\tmdt\tok\n"},
        {"clean.prs", archive_of(TestFormat::PRS, MEMBERS), 0, "clean.prs\tprs\tok\n"},
        {"early.mdt", concat({mdt_member("A", TEXT), early}), 1,
         "early.mdt\t1\tEARLY\tthe coding ends at 4 of 50 bytes\nearly.mdt\tmdt\t1 oddity\n"},
        {"tail.mdt", tail, 1,
         "tail.mdt\t-\t-\ta tail of 5 bytes after the last member\ntail.mdt\tmdt\t1 oddity\n"},
        {"dup.prs", archive_of(TestFormat::PRS, {{"A", TEXT}, {"..", TEXT}, {"A", RUNS}}), 1,
         // In the order found: a duplicate once the later member is met.
         "dup.prs\t1\t..\trefused\ndup.prs\t0\tA\tduplicate\ndup.prs\tprs\t2 oddities\n"},
        {"cut.prs", cut_prs, 1, "cut.prs\t1\tB\tshort\ncut.prs\tprs\t1 oddity\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file(c.file), c.bytes));
        const RunResult r = mdtprs({"test", c.file}, dir.path());
        EXPECT_EQ(r.status, c.status) << c.file << r.err;
        EXPECT_EQ(r.out, c.out) << c.file;
        EXPECT_EQ(list_files(dir.path()).size(), 1u) << c.file << ": wrote something";
    }
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("README"), to_bytes("not an archive, just words\n")));
    const RunResult r = mdtprs({"test", "README"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("mdtprs: README: not an MDT or PRS archive"), std::string::npos);
}

TEST(Mdtprs, ExtractIntoAFolderSelectedMembersKeepingFiles) {
    ScratchDir dir;
    const Members members = {{"README.TXT", TEXT}, {"TILES.BIN", RUNS}, {SO_A, TEXT},
                             {"MAP.DAT", RUNS}};
    for (const TestFormat format : {TestFormat::MDT, TestFormat::PRS}) {
        const std::string name = format == TestFormat::MDT ? "A.MDT" : "A.PRS";
        ASSERT_TRUE(write_file(dir.file(name), archive_of(format, members)));
        struct Case {
            std::vector<std::string> args;  // after "extract -C out NAME"
            std::map<std::string, Bytes> files;
            int status;
            std::string err;
        };
        const std::vector<Case> cases = {
            {{}, {{"README.TXT", TEXT}, {"TILES.BIN", RUNS}, {SO_A_FILE, TEXT}, {"MAP.DAT", RUNS}},
             0, ""},
            {{"*.BIN"}, {{"TILES.BIN", RUNS}, {SO_A_FILE, TEXT}}, 0, ""},
            // ? is one character of the name as shown, one byte of its bytes.
            {{"?A.BIN"}, {{SO_A_FILE, TEXT}}, 0, ""},
            {{"??A.BIN"}, {{SO_A_FILE, TEXT}}, 0, ""},
            // A trailing * matches the empty rest.
            {{"MAP.DAT*"}, {{"MAP.DAT", RUNS}}, 0, ""},
            {{"README.TXT", "NOPE*", "MAP.DAT"}, {{"README.TXT", TEXT}, {"MAP.DAT", RUNS}}, 1,
             "mdtprs: " + name + ": NOPE*: no such member\n"},
        };
        std::vector<Case> all = cases;
        if (POSIX_FIXTURES) {
            // A name given as its bytes (a Windows command line is text).
            all.push_back({{SO_A}, {{SO_A_FILE, TEXT}}, 0, ""});
        }
        for (const Case& c : all) {
            const std::string out = dir.file("out");
            fs::remove_all(out);
            std::vector<std::string> args = {"extract", "-C", "out/deeper", name};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const RunResult r = mdtprs(args, dir.path());
            const std::string what = name + " " + (c.args.empty() ? "" : c.args[0]);
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(r.err, c.err) << what;
            EXPECT_EQ(r.out, "") << what;
            EXPECT_EQ(list_files(out + "/deeper"), c.files) << what;
        }
        // -k: what exists stays, with a notice and status 0; the rest is written.
        fs::remove_all(dir.file("out"));
        fs::create_directory(dir.file("out"));
        ASSERT_TRUE(write_file(dir.file("out/TILES.BIN"), to_bytes("mine")));
        const RunResult kept = mdtprs({"extract", "-k", "-C", "out", name}, dir.path());
        EXPECT_EQ(kept.status, 0);  // kept as asked: no fault
        EXPECT_EQ(kept.err, "mdtprs: " + name + ": TILES.BIN: exists: kept (-k)\n");
        EXPECT_EQ(read_file(dir.file("out/TILES.BIN")), to_bytes("mine"));
        EXPECT_EQ(read_file(dir.file("out/MAP.DAT")), RUNS);
        const RunResult quiet = mdtprs({"extract", "-k", "-q", "-C", "out", name}, dir.path());
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.err, "");
        // Without -k the file is replaced, as the unpackers replace it.
        const RunResult replaced = mdtprs({"extract", "-C", "out", name}, dir.path());
        EXPECT_EQ(replaced.status, 0);
        EXPECT_EQ(read_file(dir.file("out/TILES.BIN")), RUNS);
    }
}

TEST(Mdtprs, QuestionMarkTakesOneByteOfANameWithNoReading) {
    // 85 80 has no reading, so the name is shown as its bytes, and 85 is
    // no UTF-8 lead byte: ? takes it alone and 80 is left to meet the dot.
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("a.mdt"),
                           archive_of(TestFormat::MDT, {{"\x85\x80.BIN", TEXT}, {"B", TEXT}})));
    const RunResult r = mdtprs({"extract", "-C", "out", "a.mdt", "?.BIN"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mdtprs: a.mdt: ?.BIN: no such member\n");
    EXPECT_EQ(list_files(dir.file("out")), (std::map<std::string, Bytes>{}));
}

TEST(Mdtprs, ExtractEachAndRefusedFormats) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("one.mdt"), archive_of(TestFormat::MDT, {{"A", TEXT}})));
    ASSERT_TRUE(write_file(dir.file("two.prs"), archive_of(TestFormat::PRS, {{"B", RUNS}})));
    ASSERT_TRUE(write_file(dir.file("one.prs"), archive_of(TestFormat::PRS, {{"C", RUNS}})));
    ASSERT_TRUE(write_file(dir.file("README.md"), to_bytes("# words, not an archive\n")));
    const RunResult each = mdtprs({"extract", "--each", "-C", "all", "one.mdt", "two.prs"},
                                  dir.path());
    EXPECT_EQ(each.status, 0) << each.err;
    EXPECT_EQ(list_files(dir.file("all/one")), (std::map<std::string, Bytes>{{"A", TEXT}}));
    EXPECT_EQ(list_files(dir.file("all/two")), (std::map<std::string, Bytes>{{"B", RUNS}}));
    // Two archives of one stem: each in a folder of its whole name.
    const RunResult shared =
        mdtprs({"extract", "--each", "-C", "shared", "one.mdt", "one.prs"}, dir.path());
    EXPECT_EQ(shared.status, 0) << shared.err;
    EXPECT_EQ(list_files(dir.file("shared/one.mdt")), (std::map<std::string, Bytes>{{"A", TEXT}}));
    EXPECT_EQ(list_files(dir.file("shared/one.prs")), (std::map<std::string, Bytes>{{"C", RUNS}}));
    // Two that would share a folder still (one file name from two folders):
    // refused before anything is written.
    fs::create_directory(dir.file("again"));
    ASSERT_TRUE(write_file(dir.file("again/one.mdt"), archive_of(TestFormat::MDT, {{"D", TEXT}})));
    const RunResult clash = mdtprs(
        {"extract", "--each", "-C", "clash", "one.mdt", "one.prs", "again/one.mdt"}, dir.path());
    EXPECT_EQ(clash.status, 1);
    EXPECT_EQ(clash.err, "mdtprs: again/one.mdt: would be extracted into clash/one.mdt with "
                         "one.mdt: extract them apart\n");
    EXPECT_FALSE(fs::exists(dir.file("clash")));
    // A file of neither format is refused with nothing written; the
    // unpackers would have made a junk file of it.
    const std::map<std::string, Bytes> before = list_files(dir.path());
    const RunResult wrong = mdtprs({"extract", "README.md"}, dir.path());
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err.rfind("mdtprs: README.md: not an MDT or PRS archive: ", 0), 0u);
    EXPECT_EQ(list_files(dir.path()), before);
    // From a pipe, PRS is told by its tag; MDT has none and must be given.
    if (!POSIX_FIXTURES) {
        return;
    }
    ScratchDir piped;
    const RunResult prs_pipe = mdtprs({"extract", "/dev/stdin"}, piped.path(),
                                      archive_of(TestFormat::PRS, {{"P", TEXT}}));
    EXPECT_EQ(prs_pipe.status, 0) << prs_pipe.err;
    const RunResult mdt_pipe = mdtprs({"extract", "/dev/stdin"}, piped.path(),
                                      archive_of(TestFormat::MDT, {{"M", TEXT}}));
    EXPECT_EQ(mdt_pipe.status, 1);
    EXPECT_NE(mdt_pipe.err.find("--format=mdt"), std::string::npos) << mdt_pipe.err;
    const RunResult mdt_given = mdtprs({"extract", "--format=mdt", "/dev/stdin"}, piped.path(),
                                       archive_of(TestFormat::MDT, {{"M", TEXT}}));
    EXPECT_EQ(mdt_given.status, 0);
    EXPECT_EQ(list_files(piped.path()), (std::map<std::string, Bytes>{{"M", TEXT}, {"P", TEXT}}));
}

TEST(Mdtprs, NamesRoundTripInBothModes) {
    // On Windows the system reads code page 932 itself: both modes give its
    // files of the archive's names, and a name with no reading is no file.
    const bool posix = POSIX_FIXTURES;
    Members members = {{SO_A, TEXT}, {HYOU, RUNS}, {"PLAIN.BIN", RUNS}};
    if (posix) {
        members.push_back({NO_READING, TEXT});
    }
    struct Mode {
        const char* names;
        std::map<std::string, Bytes> files;
        std::string edited;  // the file of the name with 5c in it
    };
    std::vector<Mode> modes = {
        {"utf-8", {{SO_A_UTF8, TEXT}, {HYOU_UTF8, RUNS}, {"PLAIN.BIN", RUNS}}, HYOU_UTF8},
        {"raw", {{SO_A, TEXT}, {HYOU, RUNS}, {"PLAIN.BIN", RUNS}}, HYOU},
    };
    if (posix) {
        modes[0].files[NO_READING] = TEXT;
        modes[1].files[NO_READING] = TEXT;
    } else {
        modes[0] = {"utf-8", modes[1].files, HYOU};
    }
    for (const TestFormat format : {TestFormat::MDT, TestFormat::PRS}) {
        const Bytes original = archive_of(format, members);
        const std::string name = format == TestFormat::MDT ? "orig.mdt" : "orig.prs";
        for (const Mode& m : modes) {
            const std::string what = name + " --names=" + m.names;
            ScratchDir dir;
            ASSERT_TRUE(write_file(dir.file(name), original));
            const std::string names = std::string("--names=") + m.names;
            const RunResult x = mdtprs({"extract", names, "-C", "files", name}, dir.path());
            EXPECT_EQ(x.status, 0) << what << x.err;
            EXPECT_EQ(list_files(dir.file("files")), m.files) << what;
            // The untouched folder rebuilds the original byte for byte ...
            const RunResult same = mdtprs({"rebuild", names, name, "new", "files"}, dir.path());
            EXPECT_EQ(same.status, 0) << what << same.err;
            EXPECT_EQ(read_file(dir.file("new")), original) << what;
            // ... and an edited file under its readable name replaces its member.
            ASSERT_TRUE(write_file(dir.file("files/" + m.edited), to_bytes("edited")));
            const RunResult changed = mdtprs({"rebuild", "-v", names, name, "new2", "files"},
                                             dir.path());
            EXPECT_EQ(changed.status, 0) << what << changed.err;
            EXPECT_NE(read_file(dir.file("new2")), original) << what;
            if (posix) {
                // -v names the member as the folder does.
                EXPECT_NE(changed.out.find(m.edited + " 6 replaced\n"), std::string::npos)
                    << what << changed.out;
            }
            ScratchDir check;
            const RunResult back = mdtprs({"extract", names, "-C", check.path(),
                                           dir.file("new2")}, dir.path());
            EXPECT_EQ(back.status, 0) << what;
            std::map<std::string, Bytes> want = m.files;
            want[m.edited] = to_bytes("edited");
            EXPECT_EQ(list_files(check.path()), want) << what;
        }
        if (!posix) {
            continue;
        }
        // create takes readable names back to their code page 932 bytes: the
        // archive the packer makes of files named by those bytes.
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file(SO_A_UTF8), TEXT));
        ASSERT_TRUE(write_file(dir.file(HYOU_UTF8), RUNS));
        ASSERT_TRUE(write_file(dir.file(SO_A), TEXT));
        ASSERT_TRUE(write_file(dir.file(HYOU), RUNS));
        const std::string made = format == TestFormat::MDT ? "made.par" : "made.PRS";
        const RunResult c = mdtprs({"create", made, SO_A_UTF8, HYOU_UTF8}, dir.path());
        EXPECT_EQ(c.status, 0) << c.err;
        const std::string packer = format == TestFormat::MDT ? MDTPACK_PATH : PRSPACK_PATH;
        RunOptions o;
        o.cwd = dir.path();
        const RunResult p = run_program(packer, {packer, "packed", SO_A, HYOU}, o);
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_EQ(read_file(dir.file(made)), read_file(dir.file("packed")));
    }
}

// 81 40 reads as U+3000, the file e3 80 80; a member whose raw name is
// e3 80 80 has no reading and would keep its bytes: the same file.
const std::string IDEOGRAPHIC_SPACE = "\x81\x40";
const std::string IDEOGRAPHIC_SPACE_UTF8 = "\xe3\x80\x80";

TEST(Mdtprs, ANameWhoseBytesAreAnotherNamesReadingHasNoFileOfItsOwn) {
    if (!POSIX_FIXTURES) {
        GTEST_SKIP() << "Windows writes names as bytes and reads them through code page 932";
    }
    const Members members = {
        {IDEOGRAPHIC_SPACE, TEXT}, {IDEOGRAPHIC_SPACE_UTF8, RUNS}, {"A.BIN", TEXT}};
    for (const TestFormat format : {TestFormat::MDT, TestFormat::PRS}) {
        const std::string name = format == TestFormat::MDT ? "orig.mdt" : "orig.prs";
        const std::string f = format == TestFormat::MDT ? "mdt" : "prs";
        const Bytes original = archive_of(format, members);
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file(name), original));
        // list and test flag it; the other member, of the reading, is clean.
        const RunResult ls = mdtprs({"list", name}, dir.path());
        EXPECT_EQ(ls.status, 0) << name;
        EXPECT_TRUE(std::regex_search(
            ls.out, std::regex("^0\t" + IDEOGRAPHIC_SPACE_UTF8 + "\t[0-9\t]+\t-\n1\t" +
                               IDEOGRAPHIC_SPACE_UTF8 +
                               "\t[0-9\t]+\traw-name,meets-reading\n2\tA.BIN\t[0-9\t]+\t-\n$")))
            << name << ls.out;
        const nlohmann::json js =
            nlohmann::json::parse(mdtprs({"list", "--json", name}, dir.path()).out);
        EXPECT_EQ(js[0]["members"][0]["flags"], nlohmann::json::array()) << name;
        EXPECT_EQ(js[0]["members"][1]["flags"],
                  nlohmann::json::array({"raw-name", "meets-reading"}))
            << name;
        const RunResult t = mdtprs({"test", name}, dir.path());
        EXPECT_EQ(t.status, 1) << name;
        EXPECT_EQ(t.out, name + "\t1\t" + IDEOGRAPHIC_SPACE_UTF8 + "\tmeets-reading\n" + name +
                             "\t" + f + "\t1 oddity\n");
        const nlohmann::json tj =
            nlohmann::json::parse(mdtprs({"test", "--json", name}, dir.path()).out);
        ASSERT_EQ(tj[0]["oddities"].size(), 1u) << name;
        EXPECT_EQ(tj[0]["oddities"][0]["index"], 1);
        EXPECT_EQ(tj[0]["oddities"][0]["name_hex"], "e38080");
        EXPECT_EQ(tj[0]["oddities"][0]["what"], "meets-reading");

        // extract passes it over, naming the way to it; the file is the first's.
        const RunResult x = mdtprs({"extract", "-C", "files", name}, dir.path());
        EXPECT_EQ(x.status, 1) << name;
        EXPECT_EQ(x.err, "mdtprs: " + name + ": " + IDEOGRAPHIC_SPACE_UTF8 +
                             ": passed over: its bytes are the UTF-8 of another name's "
                             "reading; --names=raw extracts it\n");
        EXPECT_EQ(list_files(dir.file("files")),
                  (std::map<std::string, Bytes>{{IDEOGRAPHIC_SPACE_UTF8, TEXT}, {"A.BIN", TEXT}}))
            << name;
        const RunResult quiet = mdtprs({"extract", "-q", "-C", "files", name}, dir.path());
        EXPECT_EQ(quiet.status, 1);
        EXPECT_EQ(quiet.err, "");
        // The untouched folder rebuilds the original: the member is kept.
        const RunResult same = mdtprs({"rebuild", name, "same", "files"}, dir.path());
        EXPECT_EQ(same.status, 0) << name << same.err;
        EXPECT_EQ(read_file(dir.file("same")), original) << name;
        // The file stands for the member of the reading alone.
        ASSERT_TRUE(write_file(dir.file("files/" + IDEOGRAPHIC_SPACE_UTF8), to_bytes("edited")));
        const RunResult edited = mdtprs({"rebuild", name, "edited", "files"}, dir.path());
        EXPECT_EQ(edited.status, 0) << name << edited.err;
        EXPECT_EQ(read_file(dir.file("edited")),
                  archive_of(format, {{IDEOGRAPHIC_SPACE, to_bytes("edited")},
                                      {IDEOGRAPHIC_SPACE_UTF8, RUNS},
                                      {"A.BIN", TEXT}}))
            << name;
        // --names=raw: each its own file, and the round trip as well.
        const RunResult raw = mdtprs({"extract", "--names=raw", "-C", "raw", name}, dir.path());
        EXPECT_EQ(raw.status, 0) << name << raw.err;
        EXPECT_EQ(list_files(dir.file("raw")),
                  (std::map<std::string, Bytes>{
                      {IDEOGRAPHIC_SPACE, TEXT}, {IDEOGRAPHIC_SPACE_UTF8, RUNS}, {"A.BIN", TEXT}}))
            << name;
        const RunResult raw_same =
            mdtprs({"rebuild", "--names=raw", name, "raw_same", "raw"}, dir.path());
        EXPECT_EQ(raw_same.status, 0) << name << raw_same.err;
        EXPECT_EQ(read_file(dir.file("raw_same")), original) << name;
    }
}

namespace {

// A short random name drawn to meet others: ASCII (now and then a slash or
// a backslash, which are refused), Shift-JIS pairs, the UTF-8 of characters
// code page 932 holds and of ones it may lack, lone bytes 80-ff. The pairs
// are written out here, apart from the program's table.
struct NamePiece {
    std::string sjis;
    std::string utf8;
};
const std::vector<NamePiece> KNOWN_READINGS = {
    {"\x81\x40", "\xe3\x80\x80"}, {"\x83\x5c", "\xe3\x82\xbd"}, {"\x82\xa0", "\xe3\x81\x82"},
    {"\x95\x5c", "\xe8\xa1\xa8"}, {"\xb1", "\xef\xbd\xb1"},     {"\x81\x5f", "\xef\xbc\xbc"},
    {"\x87\x40", "\xe2\x91\xa0"}, {"\x81\xfc", "\xe2\x97\xaf"},
};

std::string utf8_of_code(uint32_t c) {
    std::string s;
    if (c < 0x800) {
        s += static_cast<char>(0xc0 | (c >> 6));
    } else {
        s += static_cast<char>(0xe0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    }
    s += static_cast<char>(0x80 | (c & 0x3f));
    return s;
}

std::string random_piece(std::mt19937& rng) {
    const auto pick = [&rng](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    };
    static const std::string ASCII = "ABCXYZ019._-~!@";
    switch (pick(0, 9)) {
    case 0:
    case 1:
        return std::string(1, ASCII[pick(0, static_cast<uint32_t>(ASCII.size() - 1))]);
    case 2:
        return pick(0, 3) == 0 ? (pick(0, 1) == 0 ? "/" : "\\") : "A";
    case 3:
    case 4: {
        const uint32_t lead = pick(0, 1) == 0 ? pick(0x81, 0x9f) : pick(0xe0, 0xfc);
        return {static_cast<char>(lead), static_cast<char>(pick(0x40, 0xfc))};
    }
    case 5:
        return KNOWN_READINGS[pick(0, static_cast<uint32_t>(KNOWN_READINGS.size() - 1))].sjis;
    case 6:
        return KNOWN_READINGS[pick(0, static_cast<uint32_t>(KNOWN_READINGS.size() - 1))].utf8;
    case 7: {
        static const uint32_t RANGES[][2] = {
            {0xa0, 0x4ff}, {0x3000, 0x30ff}, {0x4e00, 0x9fff}, {0xff01, 0xff9f}};
        const auto& r = RANGES[pick(0, 3)];
        return utf8_of_code(pick(r[0], r[1]));
    }
    default:
        return std::string(1, static_cast<char>(pick(0x80, 0xff)));
    }
}

std::string random_name(std::mt19937& rng) {
    std::string name;
    const uint32_t pieces = std::uniform_int_distribution<uint32_t>(1, 4)(rng);
    for (uint32_t k = 0; k < pieces; ++k) {
        name += random_piece(rng);
    }
    return name.substr(0, 12);
}

// A name and its twin of the same ASCII with each known pair's UTF-8 in
// place of its Shift-JIS: the file of the one's reading is the other's bytes.
std::pair<std::string, std::string> meeting_names(std::mt19937& rng) {
    std::string sjis;
    std::string utf8;
    const uint32_t pieces = std::uniform_int_distribution<uint32_t>(1, 3)(rng);
    for (uint32_t k = 0; k < pieces; ++k) {
        if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
            sjis += "Q";
            utf8 += "Q";
        } else {
            const NamePiece& p = KNOWN_READINGS[std::uniform_int_distribution<size_t>(
                0, KNOWN_READINGS.size() - 1)(rng)];
            sjis += p.sjis;
            utf8 += p.utf8;
        }
    }
    return {sjis, utf8.substr(0, 12)};
}

}  // namespace

TEST(Mdtprs, ExtractThenRebuildGivesTheOriginalForRandomNames) {
    if (!POSIX_FIXTURES) {
        GTEST_SKIP() << "Windows writes names as bytes and reads them through code page 932";
    }
    std::mt19937 rng(2025);
    const auto pick = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    int passed_over = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Members members;
        const int count = pick(1, 6);
        for (int k = 0; k < count; ++k) {
            Bytes content(static_cast<size_t>(pick(0, 40)), static_cast<uint8_t>(pick(0, 255)));
            for (uint8_t& b : content) {
                b = pick(0, 2) == 0 ? b : static_cast<uint8_t>(pick(0, 255));
            }
            if (pick(0, 2) == 0) {
                const auto [a, b] = meeting_names(rng);
                members.push_back({a, content});
                members.push_back({b, Bytes(content.rbegin(), content.rend())});
            } else if (pick(0, 9) == 0 && !members.empty()) {
                members.push_back({members[0].first, content});  // a duplicate
            } else {
                members.push_back({random_name(rng), content});
            }
        }
        const TestFormat format = trial % 2 == 0 ? TestFormat::MDT : TestFormat::PRS;
        const Bytes original = archive_of(format, members);
        std::string what = "trial " + std::to_string(trial) + ":";
        for (const auto& m : members) {
            what += " " + hex(to_bytes(m.first));
        }
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("orig"), original));
        std::map<std::string, size_t> files_of_mode;
        for (const char* mode : {"utf-8", "raw"}) {
            const std::string folder = mode;
            const std::string names = "--names=" + folder;
            const std::vector<std::string> format_arg = {
                format == TestFormat::MDT ? "--format=mdt" : "--format=prs"};
            std::vector<std::string> x_args = {"extract", names, "-C", folder, format_arg[0],
                                               "orig"};
            const RunResult x = mdtprs(x_args, dir.path());
            ASSERT_TRUE(x.status == 0 || x.status == 1) << what << " " << names << x.err;
            const RunResult r = mdtprs(
                {"rebuild", names, format_arg[0], "orig", "new-" + folder, folder}, dir.path());
            ASSERT_EQ(r.status, 0) << what << " " << names << r.err;
            ASSERT_EQ(read_file(dir.file("new-" + folder)), original)
                << what << " " << names << r.err;
            files_of_mode[folder] = list_files(dir.file(folder)).size();
            if (folder == "utf-8") {
                // Each member passed over for its bytes leaves one file fewer
                // than --names=raw writes, and nothing else does: no two
                // names met in one file.
                std::set<std::string> met;
                std::istringstream lines(x.err);
                for (std::string line; std::getline(lines, line);) {
                    if (line.find(": passed over: its bytes are the UTF-8") != std::string::npos) {
                        met.insert(line);
                    }
                }
                passed_over += static_cast<int>(met.size());
                files_of_mode["met"] = met.size();
            }
        }
        EXPECT_EQ(files_of_mode["utf-8"] + files_of_mode["met"], files_of_mode["raw"]) << what;
    }
    EXPECT_GT(passed_over, 50);  // the draw does meet names
}

TEST(Mdtprs, RowsEscapeThePathAsNamesAreEscaped) {
    SKIP_WITHOUT_POSIX_FIXTURES();  // file names with TAB, LF and non-UTF-8 bytes
    ScratchDir dir;
    // A path that would forge a row of identify or test if it stood as it is.
    const std::string forged = "x\tprs\t42\t-\nY.mdt";
    const std::string forged_row = R"(x\x09prs\x0942\x09-\x0aY.mdt)";
    ASSERT_TRUE(write_file(dir.file(forged),
                           archive_of(TestFormat::MDT, {{"A", TEXT}, {"..", TEXT}})));
    EXPECT_EQ(mdtprs({"identify", forged}, dir.path()).out,
              forged_row + "\tmdt\t2\t1 refused name\n");
    EXPECT_EQ(mdtprs({"test", forged}, dir.path()).out,
              forged_row + "\t1\t..\trefused\n" + forged_row + "\tmdt\t1 oddity\n");
    ASSERT_TRUE(write_file(dir.file("b.mdt"), archive_of(TestFormat::MDT, {{"B", TEXT}})));
    const RunResult headed = mdtprs({"list", "--each", forged, "b.mdt"}, dir.path());
    EXPECT_EQ(headed.out.rfind(forged_row + ":\n0\tA\t", 0), 0u) << headed.out;

    // JSON: the path's bytes beside it where it is no UTF-8.
    const std::string latin = "caf\xe9.mdt";
    ASSERT_TRUE(write_file(dir.file(latin), archive_of(TestFormat::MDT, {{"A", TEXT}})));
    const nlohmann::json id =
        nlohmann::json::parse(mdtprs({"identify", "--json", latin, "b.mdt"}, dir.path()).out);
    EXPECT_EQ(id[0]["file_hex"], "636166e92e6d6474");
    EXPECT_FALSE(id[1].contains("file_hex"));
    for (const char* command : {"list", "test"}) {
        // list takes several archives with --each.
        std::vector<std::string> args = {command, "--json", latin, "b.mdt"};
        if (args[0] == "list") {
            args.insert(args.begin() + 1, "--each");
        }
        const nlohmann::json j = nlohmann::json::parse(mdtprs(args, dir.path()).out);
        EXPECT_EQ(j[0]["archive_hex"], "636166e92e6d6474") << command;
        EXPECT_EQ(j[0]["archive"], "caf\xef\xbf\xbd.mdt") << command;
        EXPECT_FALSE(j[1].contains("archive_hex")) << command;
    }
}

TEST(Mdtprs, ListedNamesEscapeWhatCouldSplitOrHideAField) {
    ScratchDir dir;
    // --raw-names: the bytes, but what would split a row or forge an escape.
    // The marks are built of pieces, so that no literal of this file holds one.
    const std::string csi = "\xc2\x9b" "2J";
    const std::string rlo = std::string("\xe2\x80") + "\xae" + "A\x80";  // U+202E
    const std::string lri = std::string("\xe2\x81") + "\xa6" + "B\x80";  // U+2066
    const Members odd = {{"A\tB", TEXT}, {"C\rD", TEXT}, {"E\nF", TEXT}, {"G\\", TEXT},
                         {csi, TEXT}, {rlo, TEXT}, {lri, TEXT}};
    ASSERT_TRUE(write_file(dir.file("odd.prs"), archive_of(TestFormat::PRS, odd)));
    const RunResult raw = mdtprs({"list", "--raw-names", "odd.prs"}, dir.path());
    std::vector<std::string> names;
    std::istringstream lines(raw.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        names.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
    }
    EXPECT_EQ(names, (std::vector<std::string>{R"(A\x09B)", R"(C\x0dD)", R"(E\x0aF)", R"(G\\)",
                                               csi, rlo, lri}));
    // Shown names: a C1 control (c2 9b is CSI) and the bidirectional
    // overrides and isolates are escaped like any control.
    const RunResult shown = mdtprs({"list", "odd.prs"}, dir.path());
    for (const char* escaped : {R"(\xc2\x9b2J)", R"(\xe2\x80\xaeA\x80)", R"(\xe2\x81\xa6B\x80)"}) {
        EXPECT_NE(shown.out.find(std::string("\t") + escaped + "\t"), std::string::npos)
            << escaped << shown.out;
    }
}

TEST(Mdtprs, ProgressLineOnlyWhereAskedOrOnATerminal) {
    // Standard error is a file here, no terminal: no line unless forced.
    // Forced, each command draws it and takes it away again at the end.
    ScratchDir dir;
    const Bytes big = mixed_content(size_t{3} << 20, 7);
    ASSERT_TRUE(write_file(dir.file("BIG.BIN"), big));
    ASSERT_TRUE(write_file(dir.file("a.mdt"), archive_of(TestFormat::MDT, {{"BIG.BIN", big}})));
    ASSERT_TRUE(write_file(dir.file("a.prs"), archive_of(TestFormat::PRS, {{"BIG.BIN", big}})));
    const std::vector<std::vector<std::string>> commands = {
        {"extract", "-C", "x", "a.mdt"},
        // PRS data moves by the kernel's copy, past the sink's buffer.
        {"extract", "-C", "y", "a.prs"},
        {"test", "a.mdt"},
        {"create", "b.mdt", "BIG.BIN"},
        {"rebuild", "-v", "a.mdt", "c.mdt", "x"},
    };
    for (const auto& args : commands) {
        const RunResult quiet = mdtprs(args, dir.path());
        EXPECT_EQ(quiet.err, "") << args[0];
        std::vector<std::string> forced = args;
        forced.insert(forced.begin() + 1, "--progress");
        const RunResult shown = mdtprs(forced, dir.path());
        EXPECT_EQ(shown.status, quiet.status) << args[0];
        EXPECT_EQ(shown.out, quiet.out) << args[0];
        EXPECT_NE(shown.raw_err.find(" MiB of "), std::string::npos) << args[0] << shown.raw_err;
        // The time left is the machine's: its form is checked, not its value.
        EXPECT_TRUE(std::regex_search(shown.raw_err,
                                      std::regex(R"(MiB/s, [0-9]+:[0-5][0-9] left\x1b\[K)")))
            << args[0] << shown.raw_err;
        const std::string cleared = "\r\033[K";
        EXPECT_EQ(shown.raw_err.substr(shown.raw_err.size() - cleared.size()), cleared) << args[0];
        forced[1] = "--no-progress";
        EXPECT_EQ(mdtprs(forced, dir.path()).err, "") << args[0];
    }
}

#if !defined(_WIN32)
// A message said while the progress line stands is said on a line of its
// own: the line is taken away first, so that nothing of it is left before
// the message (a file-size limit stops the archive's write midway).
TEST(Mdtprs, MessageClearsTheProgressLine) {
    ScratchDir dir;
    const Bytes big = mixed_content(size_t{3} << 20, 7);
    ASSERT_TRUE(write_file(dir.file("BIG.BIN"), big));
    ASSERT_TRUE(write_file(dir.file("A.TXT"), TEXT));  // read, and the line drawn, first
    for (const char* archive : {"b.mdt", "b.prs"}) {
        std::vector<std::string> argv = {MDTPRS_PATH, "create",  "--progress",
                                         archive,     "A.TXT", "BIG.BIN"};
        RunOptions o;
        o.cwd = dir.path();
        o.file_size_limit = 100000;
        o.time_limit_seconds = 60;
        const RunResult r = run_program(MDTPRS_PATH, argv, o);
        EXPECT_EQ(r.status, 2) << archive;
        const std::string message = std::string("mdtprs: ") + archive + ": cannot be written: ";
        const size_t at = r.raw_err.find(message);
        ASSERT_NE(at, std::string::npos) << archive << r.raw_err;
        ASSERT_NE(r.raw_err.find(" MiB of "), std::string::npos) << "the line was drawn";
        const std::string cleared = "\r\033[K";
        ASSERT_GE(at, cleared.size());
        EXPECT_EQ(r.raw_err.substr(at - cleared.size(), cleared.size()), cleared)
            << archive << r.raw_err;
    }
}
#endif

TEST(Mdtprs, JsonDocumentsParseBack) {
    ScratchDir dir;
    const Members members = {{SO_A, TEXT}, {"..", RUNS}, {NO_READING, TEXT}};
    ASSERT_TRUE(write_file(dir.file("a.mdt"), archive_of(TestFormat::MDT, members)));
    ASSERT_TRUE(write_file(dir.file("a.prs"), archive_of(TestFormat::PRS, members)));
    ASSERT_TRUE(write_file(dir.file("junk"), to_bytes("junk junk junk junk junk junk junk\n")));

    const RunResult id = mdtprs({"identify", "--json", "a.mdt", "a.prs", "junk"}, dir.path());
    const nlohmann::json ids = nlohmann::json::parse(id.out);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0]["file"], "a.mdt");
    EXPECT_EQ(ids[0]["format"], "mdt");
    EXPECT_EQ(ids[0]["members"], 3);
    EXPECT_EQ(ids[0]["note"], "1 refused name");
    EXPECT_EQ(ids[1]["format"], "prs");
    EXPECT_EQ(ids[2]["format"], "unknown");

    const RunResult ls =
        mdtprs({"list", "--each", "--json", "a.mdt", "a.prs", "junk"}, dir.path());
    EXPECT_EQ(ls.status, 1);  // junk is refused, and still an entry of its own
    const nlohmann::json lists = nlohmann::json::parse(ls.out);
    ASSERT_EQ(lists.size(), 3u);
    for (int k = 0; k < 2; ++k) {
        const nlohmann::json& a = lists[k];
        ASSERT_EQ(a["members"].size(), 3u);
        const nlohmann::json& first = a["members"][0];
        EXPECT_EQ(first["name"], SO_A_UTF8);
        EXPECT_EQ(first["name_hex"], "835c412e42494e");
        EXPECT_EQ(first["flags"], nlohmann::json::array());
        EXPECT_EQ(a["members"][1]["flags"], nlohmann::json::array({"refused"}));
        EXPECT_EQ(a["members"][2]["name_hex"], "85405a2e42494e");
        EXPECT_EQ(a["members"][2]["flags"], nlohmann::json::array({"raw-name"}));
    }
    EXPECT_EQ(lists[0]["format"], "mdt");
    EXPECT_EQ(lists[0]["members"][1]["size"], RUNS.size());
    EXPECT_EQ(lists[0]["members"][1]["packed"], reference_encode(RUNS).size());
    EXPECT_EQ(lists[1]["members"][1]["size"], RUNS.size());
    EXPECT_EQ(lists[1]["members"][1]["packed"], RUNS.size());
    EXPECT_EQ(lists[1]["members"][0]["offset"], 16 + 3 * 32);
    EXPECT_EQ(lists[2]["format"], "unknown");
    EXPECT_EQ(lists[2]["members"], nlohmann::json::array());

    const RunResult t = mdtprs({"test", "--json", "a.mdt"}, dir.path());
    const nlohmann::json tests = nlohmann::json::parse(t.out);
    EXPECT_EQ(tests[0]["ok"], false);
    ASSERT_EQ(tests[0]["oddities"].size(), 1u);
    EXPECT_EQ(tests[0]["oddities"][0]["index"], 1);
    EXPECT_EQ(tests[0]["oddities"][0]["what"], "refused");
}

TEST(Mdtprs, CommandLine) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("-x.mdt"), archive_of(TestFormat::MDT, {{"A", TEXT}})));
    ASSERT_TRUE(write_file(dir.file("f"), TEXT));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_start;  // what standard output begins with
        std::string err_start;
    };
    const std::vector<Case> cases = {
        {{"--version"}, 0, "mdtprs 1.", ""},
        {{"--help"}, 0, "usage: mdtprs COMMAND [OPTION]... OPERAND...\n", ""},
        {{"-h"}, 0, "usage: mdtprs COMMAND [OPTION]... OPERAND...\n", ""},
        {{"extract", "--help"}, 0, "usage: mdtprs extract [OPTION]... ARCHIVE [MEMBER...]\n", ""},
        {{}, 1, "", "mdtprs: "},
        {{"frobnicate"}, 1, "", "mdtprs: "},
        {{"list", "--bogus", "f"}, 1, "", "mdtprs: "},
        {{"extract", "--names=latin1", "f"}, 1, "", "mdtprs: "},
        // Options after operands, and "--" before a name that looks like one.
        {{"list", "--", "-x.mdt"}, 0, "0\tA\t0\t", ""},
        {{"identify", "--", "-x.mdt", "--json"}, 1, "-x.mdt\tmdt", ""},
        {{"list", "-x.mdt"}, 1, "", "mdtprs: "},
        {{"create", "new.bin", "f"}, 1, "", "mdtprs: new.bin: the format cannot be told"},
        {{"create", "new.bin", "f", "--format=prs"}, 0, "", ""},
        {{"rebuild", "f", "out"}, 1, "", "mdtprs: f: not an MDT or PRS archive"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args) {
            what += a + " ";
        }
        const RunResult r = mdtprs(c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << what << r.err;
        EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << what << r.out;
        EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << what << r.err;
    }
    RunOptions o;
    o.cwd = dir.path();
    ASSERT_EQ(run_program(PRSPACK_PATH, {PRSPACK_PATH, "packed", "f"}, o).status, 0);
    EXPECT_EQ(read_file(dir.file("new.bin")), read_file(dir.file("packed")));
}
