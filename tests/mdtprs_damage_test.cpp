// mdtprs on archives cut short: the shipped samples cut at points across
// their headers, data and directory. identify, test and extract agree on
// what is damaged, and extract writes what the unpacker writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/program_table.h"
#include "tests/sample_archives.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

RunResult run_in_dir(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& cwd) {
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.cwd = cwd;
    o.time_limit_seconds = 60;
    return run_program(exe, argv, o);
}

struct Cut {
    bool prs;
    size_t at;              // bytes kept
    std::string identify;   // identify's row after "CUT\t"
    std::string short_one;  // the member cut short, its name as test shows it; "" none
    int64_t whole = 0;      // its length whole
    std::string file{};     // its file's name (the archive's bytes), where not short_one
};

}  // namespace

// The threshold: an MDT file is one cut short where whole members the
// unpacker creates come before the one the file ends within; bytes that
// were never an archive (a few bytes, a member cut before any whole one,
// text) stay unknown. A PRS file is told by its tag and directory as before.
TEST(MdtprsDamage, CutArchivesAreToldAlikeByIdentifyTestAndExtract) {
    const std::string mdt_no = "unknown\t0\tnot PRS (no \"pra\" tag); not MDT: ";
    const std::string so_a = "\xe3\x82\xbd" "A.BIN";
    const std::vector<Cut> cuts = {
        {false, 3, mdt_no + "no member", ""},
        {false, 60, mdt_no + "member 0 runs past the end", ""},
        {false, 98, "mdt\t1\t-", ""},
        {false, 120, "mdt\t1\ta tail of 22 bytes", ""},
        {false, 150, "mdt\t2\t1 member cut short", "TILES.BIN", 1040},
        {false, 245, "mdt\t3\t1 member cut short", so_a, 12, "\x83\x5c" "A.BIN"},
        {false, 1000, "mdt\t4\t1 member cut short", "MIXED.DAT", 3000},
        {false, 2930, "mdt\t4\t1 member cut short", "MIXED.DAT", 3000},
        {true, 5, "unknown\t0\tshorter than a PRS header", ""},
        {true, 100, "unknown\t0\tthe directory runs past the end", ""},
        {true, 1000, "unknown\t0\tthe record of entry 2 begins past the end", ""},
        {true, 3000, "prs\t4\t1 record cut short", "MIXED.DAT", 3000},
        {true, 4273, "prs\t4\t1 record cut short", "MIXED.DAT", 3000},
    };
    const Bytes mdt = sample_mdt_archive();
    const Bytes prs = sample_prs_archive();
    for (const Cut& c : cuts) {
        const Bytes& whole = c.prs ? prs : mdt;
        const std::string what = std::string(c.prs ? "prs" : "mdt") + " at " + std::to_string(c.at);
        ScratchDir dir;
        ASSERT_TRUE(write_file(dir.file("CUT"), Bytes(whole.begin(), whole.begin() + c.at)));
        const bool known = c.identify.rfind("unknown", 0) != 0;

        const RunResult id = run_in_dir(MDTPRS_PATH, {"identify", "CUT"}, dir.path());
        EXPECT_EQ(id.out, "CUT\t" + c.identify + "\n") << what;
        EXPECT_EQ(id.status, known ? 0 : 1) << what;

        fs::create_directory(dir.file("u"));
        const RunResult unpacked =
            run_in_dir(c.prs ? PRSUNPACK_PATH : MDTUNPACK_PATH, {"../CUT"}, dir.file("u"));
        fs::create_directory(dir.file("x"));
        // The names the unpacker gives, so that the two folders compare.
        const RunResult extracted =
            run_in_dir(MDTPRS_PATH, {"extract", "--names=raw", "../CUT"}, dir.file("x"));
        const RunResult tested = run_in_dir(MDTPRS_PATH, {"test", "CUT"}, dir.path());
        if (!known) {
            const std::string why = c.identify.substr(c.identify.find('\t', 8) + 1);
            EXPECT_EQ(extracted.status, 1) << what;
            EXPECT_EQ(extracted.err, "mdtprs: ../CUT: not an MDT or PRS archive: " + why + "\n")
                << what;
            EXPECT_TRUE(fs::is_empty(dir.file("x"))) << what;
            EXPECT_EQ(tested.status, 1) << what;
            EXPECT_EQ(tested.out, "") << what;
            continue;
        }
        const std::map<std::string, Bytes> files = list_files(dir.file("x"));
        EXPECT_EQ(files, list_files(dir.file("u"))) << what;
        const std::string format = c.prs ? "prs" : "mdt";
        if (c.short_one.empty()) {
            const bool tail = c.identify.find("tail") != std::string::npos;
            EXPECT_EQ(extracted.status, 0) << what << extracted.err;
            EXPECT_EQ(extracted.err, "") << what;
            EXPECT_EQ(tested.status, tail ? 1 : 0) << what;
            continue;
        }
        // The one member cut short: written as far as the file goes, said
        // by extract with the bytes written, by test as "short".
        const std::string file = c.file.empty() ? c.short_one : c.file;
        ASSERT_EQ(files.count(file), 1u) << what;
        const size_t got = files.at(file).size();
        EXPECT_LT(got, static_cast<size_t>(c.whole)) << what;
        EXPECT_EQ(extracted.status, 1) << what;
        EXPECT_EQ(extracted.err, "mdtprs: ../CUT: " + c.short_one + ": cut short: " +
                                     std::to_string(got) + " of " + std::to_string(c.whole) +
                                     " bytes written\n")
            << what;
        EXPECT_EQ(tested.status, 1) << what;
        const std::string index = c.identify.substr(4, 1);
        EXPECT_EQ(tested.out, "CUT\t" +
                                  std::to_string(std::stoi(index) - 1) + "\t" + c.short_one +
                                  "\tshort\nCUT\t" + format + "\t1 oddity\n")
            << what;
        // -q silences notices, not damage.
        fs::remove_all(dir.file("x"));
        fs::create_directory(dir.file("x"));
        const RunResult quiet =
            run_in_dir(MDTPRS_PATH, {"extract", "-q", "--names=raw", "../CUT"}, dir.file("x"));
        EXPECT_EQ(quiet.status, 1) << what;
        EXPECT_EQ(quiet.err, extracted.err) << what;
        // The format given changes nothing.
        fs::remove_all(dir.file("x"));
        fs::create_directory(dir.file("x"));
        const RunResult given =
            run_in_dir(MDTPRS_PATH, {"extract", "--names=raw", "--format=" + format, "../CUT"},
                       dir.file("x"));
        EXPECT_EQ(given.status, 1) << what;
        EXPECT_EQ(given.err, extracted.err) << what;
        EXPECT_EQ(list_files(dir.file("x")), files) << what;
    }
}

// The packers keep their own rule: a cut MDT file is no archive for them to
// rebuild from or to replace without -f; mdtprs rebuild refuses it as
// mdtpack --from does.
TEST(MdtprsDamage, PackersStillRefuseACutOriginal) {
    const Bytes mdt = sample_mdt_archive();
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("CUT.MDT"), Bytes(mdt.begin(), mdt.begin() + 1000)));
    fs::create_directory(dir.file("files"));
    const RunResult from =
        run_in_dir(MDTPACK_PATH, {"--from", "CUT.MDT", "NEW.MDT", "files"}, dir.path());
    EXPECT_EQ(from.status, 1) << from.err;
    EXPECT_FALSE(fs::exists(dir.file("NEW.MDT")));
    ASSERT_TRUE(write_file(dir.file("files/A"), to_bytes("a")));
    const RunResult over = run_in_dir(MDTPACK_PATH, {"CUT.MDT", "files/A"}, dir.path());
    EXPECT_EQ(over.status, 1) << over.err;
    EXPECT_EQ(read_file(dir.file("CUT.MDT")).size(), 1000u);
    // mdtprs rebuild takes it for MDT, as identify does, and refuses it in
    // the packers' words.
    const RunResult rebuilt =
        run_in_dir(MDTPRS_PATH, {"rebuild", "CUT.MDT", "NEW.MDT", "files"}, dir.path());
    EXPECT_EQ(rebuilt.status, 1);
    EXPECT_EQ(rebuilt.err,
              "mdtprs: CUT.MDT: cannot be rebuilt: a member's packed bytes run past its end\n");
    EXPECT_FALSE(fs::exists(dir.file("NEW.MDT")));
}
