// mdtprs extract's folders and member files: an --each folder is a name of
// its own inside DIR, made and entered without following a link, even one
// swapped in while the run goes; a member file is named only when whole, so
// a file-size limit or a signal leaves each file whole or absent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/program_table.h"
#include "tests/test_support.h"

#if !defined(_WIN32)
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const Bytes TEXT = to_bytes("Hello, archive!\n");
const Bytes BIG = mixed_content(300000, 7);

RunResult run_mdtprs(const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<std::string>& environment = {}, long file_size_limit = -1) {
    std::vector<std::string> argv = {MDTPRS_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.cwd = cwd;
    o.time_limit_seconds = 60;
    o.environment = environment;
    o.file_size_limit = file_size_limit;
    return run_program(MDTPRS_PATH, argv, o);
}

// The ways a member file is made: unnamed, and (where the fault library can
// refuse O_TMPFILE) under a short temporary name.
std::vector<std::pair<const char*, std::vector<std::string>>> member_file_modes() {
    std::vector<std::pair<const char*, std::vector<std::string>>> modes = {{"unnamed", {}}};
#if defined(FAULT_INJECT_PATH)
    modes.push_back({"named temporary",
                     {std::string("LD_PRELOAD=") + FAULT_INJECT_PATH, "FAULT_NO_TMPFILE=1",
                      "ASAN_OPTIONS=verify_asan_link_order=0"}});
#endif
    return modes;
}

}  // namespace

// The folder is the archive's name less its last extension, and it must
// pass the member-name rule: "...mdt" would be DIR's parent, "..prs" DIR.
TEST(MdtprsExtract, EachFolderIsANameOfItsOwn) {
    struct Case {
        std::string archive;
        std::string folder;  // empty: refused
        bool posix_only;     // Windows makes no file of that name
    };
    const std::vector<Case> cases = {
        {"GAME.V2.MDT", "GAME.V2", false}, {".MDT", ".MDT", false}, {"PLAIN", "PLAIN", false},
        {"...mdt", "", true},              {"..prs", "", true},     {"x/..", "", true},
    };
    const Bytes archive = archive_of(TestFormat::MDT, {{"A", TEXT}});
    for (const Case& c : cases) {
        if (c.posix_only && !POSIX_FIXTURES) {
            std::printf("skipped under Windows (no such file name): %s\n", c.archive.c_str());
            continue;
        }
        for (const bool with_dir : {true, false}) {
            const std::string what = c.archive + (with_dir ? " -C out" : "");
            ScratchDir root;
            const std::string cwd = root.file("cwd");
            fs::create_directory(cwd);
            fs::create_directory(root.file("in"));
            if (c.archive != "x/..") {
                ASSERT_TRUE(write_file(root.file("in/" + c.archive), archive)) << what;
            }
            const std::map<std::string, Bytes> before = list_files(root.path());
            std::vector<std::string> args = {"extract", "--each"};
            if (with_dir) {
                args.insert(args.end(), {"-C", "out"});
            }
            args.push_back("../in/" + c.archive);
            const RunResult r = run_mdtprs(args, cwd);
            const std::string dir = with_dir ? cwd + "/out" : cwd;
            if (c.folder.empty()) {
                EXPECT_EQ(r.status, 1) << what;
                EXPECT_NE(r.err.find("not a folder name of its own"), std::string::npos)
                    << what << r.err;
                EXPECT_EQ(list_files(root.path()), before) << what << ": something was written";
                EXPECT_FALSE(fs::exists(root.file("A"))) << what;
                EXPECT_FALSE(fs::exists(cwd + "/A")) << what;
            } else {
                EXPECT_EQ(r.status, 0) << what << r.err;
                EXPECT_EQ(list_files(dir + "/" + c.folder),
                          (std::map<std::string, Bytes>{{"A", TEXT}}))
                    << what;
                EXPECT_EQ(list_files(dir).size(), 1u) << what;
            }
        }
    }
}

// An --each folder that cannot be made ends the run (status 2) before the
// next archive; a link planted under a folder's name is refused (status 1),
// never followed, and the run goes on.
TEST(MdtprsExtract, EachFolderThatCannotBeMadeOrIsALink) {
    ScratchDir dir;
    ASSERT_TRUE(write_file(dir.file("one.mdt"), archive_of(TestFormat::MDT, {{"A", TEXT}})));
    ASSERT_TRUE(write_file(dir.file("two.prs"), archive_of(TestFormat::PRS, {{"B", TEXT}})));
    ASSERT_TRUE(write_file(dir.file("GAME.mdt"), archive_of(TestFormat::MDT, {{"G", TEXT}})));
    fs::create_directory(dir.file("out"));
    ASSERT_TRUE(write_file(dir.file("out/one"), to_bytes("a file, not a folder")));
    const RunResult stopped =
        run_mdtprs({"extract", "--each", "-C", "out", "one.mdt", "two.prs"}, dir.path());
    EXPECT_EQ(stopped.status, 2);
    EXPECT_EQ(stopped.err, "mdtprs: out/one: cannot be made or entered: Not a directory\n");
    EXPECT_EQ(read_file(dir.file("out/one")), to_bytes("a file, not a folder"));
    EXPECT_FALSE(fs::exists(dir.file("out/two")));

    if (!POSIX_FIXTURES) {
        return;
    }
    fs::create_directory(dir.file("outside"));
    ASSERT_TRUE(make_symlink("../outside", dir.file("out/GAME")));
    const RunResult linked =
        run_mdtprs({"extract", "--each", "-C", "out", "GAME.mdt", "two.prs"}, dir.path());
    EXPECT_EQ(linked.status, 1);
    EXPECT_EQ(linked.err,
              "mdtprs: out/GAME: a symbolic link: not followed; GAME.mdt not extracted\n");
    EXPECT_TRUE(fs::is_empty(dir.file("outside")));
    EXPECT_TRUE(fs::is_symlink(dir.file("out/GAME")));
    EXPECT_EQ(list_files(dir.file("out/two")), (std::map<std::string, Bytes>{{"B", TEXT}}));
}

#if !defined(_WIN32)
namespace {

// A child that keeps swapping the folder `name`, as soon as it stands, for
// a link to `outside` held for 30 ms, and back, until it is killed or its
// alarm ends it.
pid_t start_swapper(const std::string& name, const std::string& outside) {
    const std::string aside = name + ".aside";
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        for (;;) {
            if (rename(name.c_str(), aside.c_str()) == 0) {
                if (symlink(outside.c_str(), name.c_str()) == 0) {
                    usleep(30000);
                    (void)unlink(name.c_str());
                }
                (void)rename(aside.c_str(), name.c_str());
            }
        }
    }
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    (void)waitpid(pid, &status, 0);
}

}  // namespace

// The folder mdtprs makes (a -C folder that was missing, an --each folder)
// is swapped for a link to an outside folder, again and again, while runs
// go: a run may fail, but no member ever lands outside.
TEST(MdtprsExtract, AMadeFolderSwappedForALinkNeverLeadsOutside) {
    Members members;
    for (int i = 0; i < 40; ++i) {
        members.push_back({"M" + std::to_string(i), TEXT});
    }
    ScratchDir root;
    ASSERT_TRUE(write_file(root.file("GAME.MDT"), archive_of(TestFormat::MDT, members)));
    const std::string outside = root.file("outside");
    fs::create_directory(outside);
    // As the programs run, and (with the fault library) with 20 ms between
    // the making of a folder and what comes next, so that the swap falls
    // there every time.
    std::vector<std::pair<const char*, std::vector<std::string>>> modes = {{"as it runs", {}}};
#if defined(FAULT_INJECT_PATH)
    modes.push_back({"slowed", {std::string("LD_PRELOAD=") + FAULT_INJECT_PATH, "FAULT_SLOW_MKDIR=1",
                                "ASAN_OPTIONS=verify_asan_link_order=0"}});
#endif
    constexpr int RUNS = 20;
    int run_index = 0;
    for (const auto& [mode, environment] : modes) {
        for (const bool each : {false, true}) {
            int extracted = 0;
            for (int k = 0; k < RUNS; ++k) {
                const std::string run = "run" + std::to_string(run_index++);
                fs::create_directory(root.file(run));
                // Without --each, DIR itself is made (its parent exists);
                // with it, DIR exists and GAME is made in it.
                const std::string made = root.file(run + (each ? "/GAME" : "/new"));
                const pid_t swapper = start_swapper(made, outside);
                ASSERT_GT(swapper, 0);
                const std::vector<std::string> args =
                    each ? std::vector<std::string>{"extract", "--each", "-C", run, "GAME.MDT"}
                         : std::vector<std::string>{"extract", "-C", run + "/new", "GAME.MDT"};
                const RunResult r = run_mdtprs(args, root.path(), environment);
                stop(swapper);
                ASSERT_TRUE(fs::is_empty(outside))
                    << mode << (each ? ", --each" : ", -C") << ", run " << k
                    << ": a member landed outside; " << r.err;
                extracted += r.status == 0 ? 1 : 0;
            }
            std::printf("%s, %s: %d of %d runs extracted while swapped\n", mode,
                        each ? "--each" : "-C", extracted, RUNS);
        }
    }
}

// A member cut by the file-size limit leaves no file, and a file of its
// name from before stays as it was; the members before it are whole.
TEST(MdtprsExtract, AMemberCutShortLeavesNoFile) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    for (const auto& [mode, environment] : member_file_modes()) {
        for (const TestFormat format : {TestFormat::MDT, TestFormat::PRS}) {
            for (const bool existing : {false, true}) {
                const std::string what = std::string(mode) +
                                         (format == TestFormat::MDT ? " MDT" : " PRS") +
                                         (existing ? ", over an earlier file" : "");
                ScratchDir root;
                ASSERT_TRUE(write_file(
                    root.file("ARCHIVE"),
                    archive_of(format, {{"FIRST", TEXT}, {"BIG", BIG}, {"AFTER", TEXT}})));
                const std::string out = root.file("out");
                fs::create_directory(out);
                std::map<std::string, Bytes> want = {{"FIRST", TEXT}};
                if (existing) {
                    ASSERT_TRUE(write_file(out + "/BIG", to_bytes("the earlier BIG")));
                    want["BIG"] = to_bytes("the earlier BIG");
                }
                const RunResult r =
                    run_mdtprs({"extract", "-C", "out", "ARCHIVE"}, root.path(), environment, 100000);
                EXPECT_EQ(r.status, 2) << what;
                EXPECT_EQ(r.err, "mdtprs: ARCHIVE: BIG: cannot be written: File too large\n")
                    << what;
                EXPECT_EQ(list_files(out), want) << what;
            }
        }
    }
}

// Ended by a signal in the middle of a member (the archive a FIFO that stops
// short), a run leaves the members before it and nothing of that one: no
// part of it, no temporary name; a file of its name from before as it was.
TEST(MdtprsExtract, ASignalMidMemberLeavesNoPartOfIt) {
    const Bytes archive = archive_of(TestFormat::PRS, {{"FIRST", TEXT}, {"BIG", BIG}});
    const Bytes part(archive.begin(), archive.end() - 100000);
    for (const auto& [mode, environment] : member_file_modes()) {
        std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP};
        if (environment.empty()) {
            signals.push_back(SIGKILL);  // only an unnamed file outlives it
        }
        for (const int sig : signals) {
            const std::string what = std::string(mode) + ", signal " + std::to_string(sig);
            ScratchDir root;
            const std::string out = root.file("out");
            fs::create_directory(out);
            ASSERT_TRUE(write_file(out + "/BIG", to_bytes("the earlier BIG")));
            ASSERT_TRUE(make_fifo(root.file("FIFO")));
            // The writer gives all but the last of BIG and keeps the FIFO open.
            const pid_t writer = fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                alarm(30);
                FILE* f = std::fopen(root.file("FIFO").c_str(), "wb");
                if (f != nullptr) {
                    (void)std::fwrite(part.data(), 1, part.size(), f);
                    (void)std::fflush(f);
                    pause();
                }
                _exit(0);
            }
            RunOptions o;
            o.cwd = root.path();
            o.time_limit_seconds = 30;
            o.environment = environment;
            bool mid_member = false;
            const std::string fds_of = "/proc/";
            o.while_running = [&](int pid) {
                // Waits until BIG's file is open (unnamed or not) and the
                // first member named.
                const std::string fds = fds_of + std::to_string(pid) + "/fd";
                const std::string dir = fs::canonical(out).string() + "/";
                for (int i = 0; i < 20000 && !mid_member; ++i) {
                    std::error_code ec;
                    for (const auto& e : fs::directory_iterator(fds, ec)) {
                        std::error_code link_ec;
                        const std::string target = fs::read_symlink(e.path(), link_ec).string();
                        if (!link_ec && target.rfind(dir, 0) == 0 && fs::exists(out + "/FIRST")) {
                            mid_member = true;
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                kill(pid, sig);
            };
            const RunResult r =
                run_program(MDTPRS_PATH, {MDTPRS_PATH, "extract", "-C", "out", "FIFO"}, o);
            stop(writer);
            EXPECT_TRUE(mid_member) << what << ": the member's file never opened";
            EXPECT_EQ(r.signal, sig) << what << ": status " << r.status << " " << r.err;
            EXPECT_EQ(list_files(out), (std::map<std::string, Bytes>{
                                           {"FIRST", TEXT}, {"BIG", to_bytes("the earlier BIG")}}))
                << what;
        }
    }
}
#endif

// -k keeps what stands under a name, and a file replaced is replaced whole.
TEST(MdtprsExtract, KeptAndReplacedFilesInEitherMode) {
    for (const auto& [mode, environment] : member_file_modes()) {
        ScratchDir root;
        ASSERT_TRUE(write_file(root.file("ARCHIVE"),
                               archive_of(TestFormat::MDT, {{"OLD", BIG}, {"NEW", TEXT}})));
        fs::create_directory(root.file("out"));
        ASSERT_TRUE(write_file(root.file("out/OLD"), to_bytes("mine")));
        const RunResult kept =
            run_mdtprs({"extract", "-k", "-C", "out", "ARCHIVE"}, root.path(), environment);
        EXPECT_EQ(kept.status, 0) << mode;
        EXPECT_EQ(list_files(root.file("out")),
                  (std::map<std::string, Bytes>{{"OLD", to_bytes("mine")}, {"NEW", TEXT}}))
            << mode;
        const RunResult replaced =
            run_mdtprs({"extract", "-C", "out", "ARCHIVE"}, root.path(), environment);
        EXPECT_EQ(replaced.status, 0) << mode << replaced.err;
        EXPECT_EQ(list_files(root.file("out")),
                  (std::map<std::string, Bytes>{{"OLD", BIG}, {"NEW", TEXT}}))
            << mode;
    }
}
