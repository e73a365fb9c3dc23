// A program started with a standard stream closed (`<&-`, `>&-`, `2>&-`)
// must not let an archive or member file take the descriptor and receive
// its listing, progress line or messages; a named temporary is removed by
// every signal that would end the run.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/pack_support.h"

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const Files MEMBERS = {{"A.TXT", to_bytes("hello\n")}, {"B.TXT", to_bytes("world\n")}};
const Files EARLIER = {{"A.TXT", to_bytes("old\n")}, {"B.TXT", to_bytes("world\n")}};

// The closures of each row's columns: 0, 1, 2 alone, then 0 and 1 (the
// archive takes 0 and a member file or the output takes 1), then all three.
const std::vector<std::vector<int>> CLOSURES = {{0}, {1}, {2}, {0, 1}, {0, 1, 2}};

std::string closure_text(const std::vector<int>& closed) {
    std::string s;
    for (const int fd : closed) {
        s += fd == 0 ? " <&-" : fd == 1 ? " >&-" : " 2>&-";
    }
    return s;
}

struct StreamRow {
    const char* what;
    std::string exe;
    std::vector<std::string> args;
    std::map<std::string, Bytes> before;  // the folder before the run
    std::map<std::string, Bytes> done;    // and after a run that did its work
    std::array<int, 5> status;            // by the closures above
    // A run that failed leaves the folder as before (a packer keeps the
    // earlier archive), or as done (an extraction keeps the members it wrote,
    // each whole).
    bool failure_keeps_before;
    // What a lost listing says on a standard error still open; empty where
    // standard error carries more (a progress line).
    std::string lost_listing_message;
};

std::map<std::string, Bytes> with(std::map<std::string, Bytes> m, const std::string& name,
                                  const Bytes& bytes) {
    m[name] = bytes;
    return m;
}

std::map<std::string, Bytes> files_of(const Files& files) {
    return {files.begin(), files.end()};
}

std::vector<StreamRow> stream_rows() {
    const std::map<std::string, Bytes> inputs = files_of(MEMBERS);
    const Bytes mdt = expected_mdt(MEMBERS);
    const Bytes prs = expected_prs(MEMBERS);
    const Bytes old_mdt = expected_mdt(EARLIER);
    const Bytes old_prs = expected_prs(EARLIER);
    const std::string lost_mdtpack = "mdtpack: standard output: cannot be written\n";
    const std::string lost_prspack = "prspack: standard output: cannot be written\n";
    const std::string lost_mdtprs = "mdtprs: standard output: cannot be written\n";
    // Status by closure: a -v listing or a script's rows on standard output,
    // a progress line on standard error.
    const std::array<int, 5> listing = {0, 2, 0, 2, 2};
    const std::array<int, 5> progress = {0, 0, 2, 0, 2};
    const std::array<int, 5> both = {0, 2, 2, 2, 2};
    const std::array<int, 5> quiet = {0, 0, 0, 0, 0};
    return {
        {"mdtpack -v over an earlier archive", MDTPACK_PATH, {"-v", "NEW.MDT", "A.TXT", "B.TXT"},
         with(inputs, "NEW.MDT", old_mdt), with(inputs, "NEW.MDT", mdt), listing, true,
         lost_mdtpack},
        {"prspack -v", PRSPACK_PATH, {"-v", "NEW.PRS", "A.TXT", "B.TXT"}, inputs,
         with(inputs, "NEW.PRS", prs), listing, true, lost_prspack},
        {"mdtprs create -v", MDTPRS_PATH, {"create", "-v", "NEW.MDT", "A.TXT", "B.TXT"}, inputs,
         with(inputs, "NEW.MDT", mdt), listing, true, lost_mdtprs},
        {"mdtpack -v --from in place", MDTPACK_PATH, {"-v", "--from", "GAME.MDT", "GAME.MDT", "."},
         with(inputs, "GAME.MDT", old_mdt), with(inputs, "GAME.MDT", mdt), listing, true,
         lost_mdtpack},
        {"prspack -v --from in place", PRSPACK_PATH, {"-v", "--from", "GAME.PRS", "GAME.PRS", "."},
         with(inputs, "GAME.PRS", old_prs), with(inputs, "GAME.PRS", prs), listing, true,
         lost_prspack},
        {"mdtprs create --progress", MDTPRS_PATH,
         {"create", "--progress", "NEW.PRS", "A.TXT", "B.TXT"}, inputs,
         with(inputs, "NEW.PRS", prs), progress, true, ""},
        {"mdtprs rebuild -v in place", MDTPRS_PATH, {"rebuild", "-v", "GAME.MDT", "GAME.MDT"},
         with(inputs, "GAME.MDT", old_mdt), with(inputs, "GAME.MDT", mdt), listing, true,
         lost_mdtprs},
        {"mdtunpack", MDTUNPACK_PATH, {"GAME.MDT"}, {{"GAME.MDT", mdt}},
         with(inputs, "GAME.MDT", mdt), listing, false, SJIS_WRITE_FAILED},
        {"prsunpack", PRSUNPACK_PATH, {"GAME.PRS"}, {{"GAME.PRS", prs}},
         with(inputs, "GAME.PRS", prs), listing, false, SJIS_WRITE_FAILED},
        {"mdtprs list", MDTPRS_PATH, {"list", "GAME.MDT"}, {{"GAME.MDT", mdt}},
         {{"GAME.MDT", mdt}}, listing, false, lost_mdtprs},
        {"mdtprs test --progress", MDTPRS_PATH, {"test", "--progress", "GAME.PRS"},
         {{"GAME.PRS", prs}}, {{"GAME.PRS", prs}}, both, false, ""},
        {"mdtprs extract", MDTPRS_PATH, {"extract", "GAME.PRS"}, {{"GAME.PRS", prs}},
         with(inputs, "GAME.PRS", prs), quiet, false, ""},
        {"mdtprs extract --progress", MDTPRS_PATH, {"extract", "--progress", "GAME.MDT"},
         {{"GAME.MDT", mdt}}, with(inputs, "GAME.MDT", mdt), progress, false, ""},
    };
}

}  // namespace

// Each program makes sure of descriptors 0, 1 and 2 before it opens a file:
// a missing one is the null device, read-only, so the listing or progress
// line written there is lost (status 2, the earlier archive kept) instead
// of landing in the archive or a member file.
TEST(StandardStreams, AClosedStreamIsTakenByNoFile) {
    SKIP_WITHOUT_POSIX_FIXTURES() << ": descriptors closed in the child before exec";
    if (!test_emulator().empty()) {
        GTEST_SKIP() << "under an emulator the first descriptors are the emulator's";
    }
    for (const StreamRow& row : stream_rows()) {
        for (size_t c = 0; c < CLOSURES.size(); ++c) {
            const std::string what = std::string(row.what) + closure_text(CLOSURES[c]);
            ScratchDir dir;
            for (const auto& [name, bytes] : row.before) {
                ASSERT_TRUE(write_file(dir.file(name), bytes));
            }
            RunOptions o;
            o.cwd = dir.path();
            o.time_limit_seconds = 60;
            o.closed_streams = CLOSURES[c];
            std::vector<std::string> argv = {row.exe};
            argv.insert(argv.end(), row.args.begin(), row.args.end());
            const RunResult r = run_program(row.exe, argv, o);
            EXPECT_EQ(r.status, row.status[c]) << what << ": " << r.err;
            const bool kept = r.status != 0 && row.failure_keeps_before;
            EXPECT_EQ(list_files(dir.path()), kept ? row.before : row.done) << what;
            const bool stderr_open = CLOSURES[c].back() != 2;
            const bool listing_lost = CLOSURES[c] == std::vector<int>{1} ||
                                      CLOSURES[c] == std::vector<int>{0, 1};
            if (listing_lost && stderr_open && !row.lost_listing_message.empty()) {
                EXPECT_EQ(r.err, row.lost_listing_message) << what;
            }
        }
    }
}

#if !defined(_WIN32) && defined(FAULT_INJECT_PATH)
namespace {

// The dot name a packer's temporary has in `dir`, once it appears.
bool wait_for_dot_name(const std::string& dir) {
    for (int i = 0; i < 20000; ++i) {
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename().string()[0] == '.') {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

struct SignalPacker {
    const char* what;
    std::string exe;
    std::vector<std::string> lead;
};

const std::vector<SignalPacker> SIGNAL_PACKERS = {
    {"mdtpack", MDTPACK_PATH, {}},
    {"prspack", PRSPACK_PATH, {}},
    {"mdtprs create", MDTPRS_PATH, {"create", "--format=mdt"}},
};

std::vector<std::string> fault(const std::vector<std::string>& settings) {
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + FAULT_INJECT_PATH,
                                    "ASAN_OPTIONS=verify_asan_link_order=0"};
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

// No core files in the folders looked at: SIGQUIT, SIGABRT and the like
// dump one by default.
void no_core_files() {
    const rlimit none{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &none), 0);
}

}  // namespace

// Without unnamed files the archive is written under a short dot name: the
// handler removes it on every signal whose default action ends the process,
// which then ends by that signal (status 128 + n). SIGXFSZ is ignored (a
// file-size limit is a write failure), so it ends nothing and leaves
// nothing; the run is ended by SIGTERM after it.
TEST(StandardStreams, EverySignalThatEndsARunRemovesTheNamedTemporary) {
    no_core_files();
    std::vector<int> signals = {SIGINT,    SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT, SIGUSR1,
                                SIGUSR2,   SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGABRT,
                                SIGSYS,    SIGTRAP, SIGXFSZ};
#if defined(SIGPWR)
    signals.push_back(SIGPWR);
#endif
#if defined(SIGRTMIN)
    signals.push_back(SIGRTMIN);
    signals.push_back(SIGRTMAX);
#endif
    for (const SignalPacker& p : SIGNAL_PACKERS) {
        const std::string archive = p.exe == PRSPACK_PATH ? "ARCH.PRS" : "ARCH.MDT";
        const Bytes earlier = p.exe == PRSPACK_PATH ? expected_prs(EARLIER) : expected_mdt(EARLIER);
        for (const int sig : signals) {
            const std::string what = std::string(p.what) + ", signal " + std::to_string(sig);
            // A folder of its own, so that a name left by one signal is
            // not seen by the next.
            ScratchDir dir;
            if (!write_long_input(dir.file("BIG"))) {
                GTEST_SKIP() << "no sparse file of 2 GiB here";
            }
            ASSERT_TRUE(write_file(dir.file(archive), earlier));
            bool saw = false;
            RunOptions o;
            o.cwd = dir.path();
            o.time_limit_seconds = 60;
            o.environment = fault({"FAULT_NO_TMPFILE=1"});
            o.while_running = [&](int pid) {
                saw = wait_for_dot_name(dir.path());
                kill(pid, sig);
                if (sig == SIGXFSZ) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    kill(pid, SIGTERM);
                }
            };
            std::vector<std::string> argv = {p.exe};
            argv.insert(argv.end(), p.lead.begin(), p.lead.end());
            argv.insert(argv.end(), {archive, "BIG"});
            const RunResult r = run_program(p.exe, argv, o);
            EXPECT_TRUE(saw) << what << ": no temporary name seen";
            EXPECT_EQ(r.signal, sig == SIGXFSZ ? SIGTERM : sig)
                << what << ": status " << r.status << " " << r.err;
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(dir.path())) {
                names.push_back(e.path().filename().string());
            }
            EXPECT_EQ(names.size(), 2u) << what << ": " << testing::PrintToString(names);
            EXPECT_EQ(read_file(dir.file(archive)), earlier) << what;
        }
    }
}

// An unnamed archive that replaces an earlier one is linked under a short
// name and renamed over it: a signal that comes between the two waits for
// the rename, so that no short name is left and ARCHIVE is the new one; the
// run then ends by that signal.
TEST(StandardStreams, ASignalBetweenLinkAndRenameWaitsForTheRename) {
    no_core_files();
    for (const SignalPacker& p : SIGNAL_PACKERS) {
        for (const int sig : {SIGTERM, SIGQUIT, SIGUSR1}) {
            const std::string what = std::string(p.what) + ", signal " + std::to_string(sig);
            ScratchDir dir;
            write_files(dir.path(), MEMBERS);
            const bool prs = p.exe == PRSPACK_PATH;
            const std::string archive = prs ? "ARCH.PRS" : "ARCH.MDT";
            ASSERT_TRUE(write_file(dir.file(archive),
                                   prs ? expected_prs(EARLIER) : expected_mdt(EARLIER)));
            RunOptions o;
            o.cwd = dir.path();
            o.time_limit_seconds = 60;
            o.environment = fault({"FAULT_SIGNAL_AFTER_LINK=" + std::to_string(sig)});
            std::vector<std::string> argv = {p.exe};
            argv.insert(argv.end(), p.lead.begin(), p.lead.end());
            argv.insert(argv.end(), {archive, "A.TXT", "B.TXT"});
            const RunResult r = run_program(p.exe, argv, o);
            if (r.status == 0) {
                GTEST_SKIP() << "no unnamed files here: nothing was linked";
            }
            EXPECT_EQ(r.signal, sig) << what << ": status " << r.status << " " << r.err;
            EXPECT_EQ(list_files(dir.path()),
                      with(files_of(MEMBERS), archive,
                           prs ? expected_prs(MEMBERS) : expected_mdt(MEMBERS)))
                << what;
        }
    }
}
#endif
