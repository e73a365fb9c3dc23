// The packers' promise: a run that ends with a status other than 0 leaves
// ARCHIVE exactly as it was and no file behind; a run writes into no file
// but ARCHIVE, and never into anything that is not a regular file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <thread>

#include "io/archive_limit.h"
#include "tests/pack_support.h"

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Most tests pack this one file. Its content is eleven bytes long, and the command-line test
// expects "GOOD 11" in the -v output, so a longer or shorter text here changes those expectations
// too.
const Files GOOD = {{"GOOD", to_bytes("good bytes\n")}};

// The status is taken without following links, so a link is reported as "link" whether it leads to
// a file, to a FIFO or nowhere. The words returned here are compared with the kind_after column of
// the table below, so a word changed in one place must change in the other.
std::string kind_of(const std::string& path) {
    const fs::file_status s = fs::symlink_status(path);
    switch (s.type()) {
    case fs::file_type::not_found:
        return "nothing";
    case fs::file_type::symlink:
        return "link";
    case fs::file_type::fifo:
        return "FIFO";
    case fs::file_type::character:
        return "device";
    case fs::file_type::directory:
        return "directory";
    case fs::file_type::regular:
        return "file";
    default:
        return "other";
    }
}

// The names in `dir`, each with its kind.
std::map<std::string, std::string> names_in(const std::string& dir) {
    std::map<std::string, std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        // The key is the bare file name and the walk does not go into subfolders, so two maps of
        // the same folder can be compared directly. A temporary left beside the archive shows up
        // as an extra key, but one left in a subfolder needs a call of its own for that folder.
        names[e.path().filename().string()] = kind_of(e.path().string());
    }
    return names;
}

// Whether two files hold the same bytes, read in pieces (they may be large).
bool same_contents(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary);
    std::ifstream fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20);
    std::vector<char> bb(1 << 20);
    // A short last read still has to be compared, which is why the streams are tested before
    // reading and not after. For files of 1 MiB and 1 MiB + 1 byte, the first pass reads two full
    // pieces and the second reads 0 bytes against 1, which ends in false.
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        // The byte counts are compared first because both buffers keep bytes of the previous piece
        // past gcount(). The comparison must stop at the count just read.
        if (fa.gcount() != fb.gcount() ||
            !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) {
            return false;
        }
    }
    // Both streams must have stopped at their end. A file that could not be opened skips the loop
    // with eof() unset, so two missing files do not count as the same.
    return fa.eof() && fb.eof();
}

// ARCH in `dir`: `size` zero bytes, written.
bool write_zeros(const std::string& dir, size_t size) {
    return write_file(dir + "/ARCH", Bytes(size, 0));
}

// ARCH in `dir`: `size` zero bytes, none of them written (a sparse file
// where the file system makes one).
bool write_sparse_zeros(const std::string& dir, uintmax_t size) {
    // resize_file works on an existing file, so an empty one is made first. Growing it afterwards
    // gives a file that reads as zeros up to the new size without this code writing them.
    if (!write_file(dir + "/ARCH", {})) {
        return false;
    }
    std::error_code ec;
    fs::resize_file(dir + "/ARCH", size, ec);
    return !ec;
}

// ARCH in `dir`: a short name, then zeros to 4 KiB.
bool write_name_then_zeros(const std::string& dir) {
    // Three bytes of name are followed by 4093 zero bytes, 4096 in all.
    Bytes b = to_bytes("SAV");
    b.resize(4096, 0);
    return write_file(dir + "/ARCH", b);
}

#if defined(FAULT_INJECT_PATH)
// The settings that load the fault library into a packer, with no fault
// switched on, or with `fault`.
std::vector<std::string> with_fault_library() {
    // AddressSanitizer checks that its runtime comes first among the loaded libraries and stops
    // the program otherwise. A preloaded library comes before it, so that check is switched off
    // for builds that use the sanitizer.
    return {std::string("LD_PRELOAD=") + FAULT_INJECT_PATH,
            "ASAN_OPTIONS=verify_asan_link_order=0"};
}

// The result already holds the preload settings, so it is a whole environment by itself. Where two
// such lists are joined, the preload lines are repeated with equal values, and it does not matter
// which of them takes effect.
std::vector<std::string> with_fault(const char* fault) {
    std::vector<std::string> e = with_fault_library();
    e.push_back(std::string(fault) + "=1");
    return e;
}
#endif

// The program's own path goes in front as argv[0], so callers pass just the arguments. The limit
// of 60 seconds turns a packer that hangs, for example on a FIFO, into a failed run instead of a
// stuck test.
RunResult run_with(const std::string& exe, const std::string& cwd,
                   const std::vector<std::string>& args,
                   const std::vector<std::string>& environment) {
    RunOptions o;
    o.cwd = cwd;
    o.time_limit_seconds = 60;
    o.environment = environment;
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(exe, argv, o);
}

RunResult run_with(const Packer& p, const std::string& cwd, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment) {
    return run_with(p.exe, cwd, args, environment);
}

// This is the wording that stands in for FORMAT in the expected messages. It follows the packer
// behind a Writer, so the mdtprs entries get the right format although their program name is the
// same for both.
std::string format_of(const Packer& p) {
    return p.exe == MDTPACK_PATH ? "an MDT archive" : "a PRS archive";
}

// What makes a new archive: the two packers, and mdtprs create in each
// format (with the packer's archives).
struct Writer {
    // The label for failure output. It differs from `program` for the mdtprs entries: "mdtprs
    // create --format=mdt" tells the two apart in a report, while the messages on standard error
    // begin with plain "mdtprs".
    std::string what;
    const char* program;            // the PROGRAM of its messages
    std::string exe;
    std::vector<std::string> lead;  // before the options
    // Not owned. The program run is `exe`, while this packer supplies the expected bytes, the
    // earlier archive and the name of the format.
    const Packer* packer;
};

// Gives one entry for each packer run directly and one more for mdtprs creating the same format. A
// test that loops over these checks that both ways of making an archive behave alike, down to the
// bytes and the text after the program name.
std::vector<Writer> writers() {
    std::vector<Writer> w;
    for (const Packer& p : packers()) {
        w.push_back({p.what, p.what, p.exe, {}, &p});
    }
    for (const Packer& p : packers()) {
        const std::string format = p.exe == MDTPACK_PATH ? "--format=mdt" : "--format=prs";
        // The subcommand and the format go into `lead` because they must come before options such
        // as -f: a full command reads "create --format=mdt -f ARCH GOOD".
        w.push_back({"mdtprs create " + format, "mdtprs", MDTPRS_PATH, {"create", format}, &p});
    }
    return w;
}

}  // namespace

// The largest size that fits is 2147483647 bytes. The last case widens INT32_MAX to 64 bits before
// adding 1, since the same sum in int would overflow.
TEST(PackSafety, TheArchiveLimitIsTwoGiBLessOne) {
    EXPECT_TRUE(archive_fits(0));
    EXPECT_TRUE(archive_fits(INT32_MAX));
    EXPECT_FALSE(archive_fits(int64_t{INT32_MAX} + 1));
}

// What stands under ARCHIVE decides whether it may be replaced.
TEST(PackSafety, ArchiveThatIsNoArchiveOrNoFileIsNeverReplaced) {
    // Rows whose fixture this system cannot make are skipped one by one.
    struct Row {
        const char* what;
        // Plants ARCH in `dir`; false if this system cannot (the row is skipped).
        std::function<bool(const std::string& dir, const Packer& p)> plant;
        std::vector<std::string> options;
        int status;
        // The word FORMAT in a message is a placeholder that the loop swaps for the packer's own
        // wording, so one row serves both formats.
        std::string message;  // after "PROGRAM: ARCH: "; "" for none
        // One of the words kind_of returns for ARCH after the run. For a link this is "link" even
        // on success, because the link must stay and its target takes the new content.
        std::string kind_after;
        bool new_archive_after;  // ARCH (or what it leads to) holds the new archive
    };
    const Bytes text = to_bytes("my notes, not an archive\n");
    const std::vector<Row> rows = {
        {"a device",
         [](const std::string& d, const Packer&) { return make_null_device(d + "/ARCH"); }, {}, 1,
         "not a regular file", "device", false},
        {"a FIFO", [](const std::string& d, const Packer&) { return make_fifo(d + "/ARCH"); }, {},
         1, "not a regular file", "FIFO", false},
        {"a directory",
         [](const std::string& d, const Packer&) { return fs::create_directory(d + "/ARCH"); }, {},
         1, "not a regular file", "directory", false},
        {"a link to a regular file",
         [](const std::string& d, const Packer& p) {
             // The link's text is resolved from the folder that holds the link, so "real/TARGET"
             // is right although the file is planted under the full path. The target sits in a
             // subfolder so that replacing the link itself by a file would be noticed.
             fs::create_directory(d + "/real");
             return write_file(d + "/real/TARGET", earlier_archive(p)) &&
                    make_symlink("real/TARGET", d + "/ARCH");
         },
         {}, 0, "", "link", true},
        {"a link to a FIFO",
         [](const std::string& d, const Packer&) {
             // The link must not get round the check on the kind of file: what counts is what it
             // leads to. The refusal has its own wording, which tells the user that ARCHIVE is a
             // link.
             return make_fifo(d + "/fifo") && make_symlink("fifo", d + "/ARCH");
         },
         {}, 1, "a symbolic link to what is not a regular file", "link", false},
        {"a dangling link",
         [](const std::string& d, const Packer&) { return make_symlink("nowhere", d + "/ARCH"); },
         {}, 1, "a symbolic link that leads to no file: No such file or directory", "link", false},
        {"a text file",
         [&](const std::string& d, const Packer&) { return write_file(d + "/ARCH", text); }, {}, 1,
         "exists and is not FORMAT (-f replaces it)", "file", false},
        {"a text file with -f",
         [&](const std::string& d, const Packer&) { return write_file(d + "/ARCH", text); },
         {"-f"}, 0, "", "file", true},
        {"a text file with --force",
         [&](const std::string& d, const Packer&) { return write_file(d + "/ARCH", text); },
         {"--force"}, 0, "", "file", true},
        {"an earlier clean archive",
         [](const std::string& d, const Packer& p) {
             // This is an archive in the format of the packer under test, so it may be replaced
             // without -f. The text file above needs -f for the same outcome.
             return write_file(d + "/ARCH", earlier_archive(p));
         },
         {}, 0, "", "file", true},
        // Files of zeros walk as MDT members of empty names: no member the
        // unpacker would create, so identify says unknown, and so do the
        // packers.
        {"4 KiB of zeros", [](const std::string& d, const Packer&) { return write_zeros(d, 4096); },
         {}, 1, "exists and is not FORMAT (-f replaces it)", "file", false},
        {"4 KiB of zeros with -f",
         [](const std::string& d, const Packer&) { return write_zeros(d, 4096); }, {"-f"}, 0, "",
         "file", true},
        {"64 MiB of sparse zeros",
         [](const std::string& d, const Packer&) { return write_sparse_zeros(d, 64 << 20); }, {},
         1, "exists and is not FORMAT (-f replaces it)", "file", false},
        {"64 MiB of sparse zeros with -f",
         [](const std::string& d, const Packer&) { return write_sparse_zeros(d, 64 << 20); },
         {"-f"}, 0, "", "file", true},
        // The name stands in the three bytes before the name field: the
        // first member's name is empty too.
        {"a short name then zeros",
         [](const std::string& d, const Packer&) { return write_name_then_zeros(d); }, {}, 1,
         "exists and is not FORMAT (-f replaces it)", "file", false},
        {"a short name then zeros with -f",
         [](const std::string& d, const Packer&) { return write_name_then_zeros(d); }, {"-f"}, 0,
         "", "file", true},
        {"an empty file",
         [](const std::string& d, const Packer&) { return write_file(d + "/ARCH", {}); }, {}, 0,
         "", "file", true},
        {"nothing", [](const std::string&, const Packer&) { return true; }, {}, 0, "", "file",
         true},
    };
    for (const Writer& w : writers()) {
        const Packer& p = *w.packer;
        for (const Row& row : rows) {
            const std::string what = w.what + ", " + row.what;
            ScratchDir dir;
            write_files(dir.path(), GOOD);
            // Planting comes after GOOD is written and before the names are taken. A fixture that
            // cannot be made skips this one row, and the rest of the table still runs.
            if (!row.plant(dir.path(), p)) {
                std::printf("skipped (cannot be made here): %s\n", what.c_str());
                continue;
            }
            // The names are taken before the run and ARCH is then set to the kind expected
            // afterwards. This also covers the row in which nothing stands there: the map holds
            // GOOD alone until ARCH is added as "file". Comparing whole maps then catches a
            // leftover temporary as well as a changed kind.
            std::map<std::string, std::string> names_before = names_in(dir.path());
            names_before["ARCH"] = row.kind_after;
            // After a success through a link the new bytes are looked for in real/TARGET. In the
            // other rows ARCH itself is looked at.
            const std::string target = row.kind_after == "link" && row.status == 0
                                           ? dir.file("real/TARGET")
                                           : dir.file("ARCH");
            // A refused FIFO, device, directory or link is not read here. Opening a FIFO that has
            // no writer would block the test itself, and for those rows the kind alone is checked.
            const Bytes before =
                row.kind_after == "file" || row.status == 0 ? read_file(target) : Bytes{};
            // The order is lead, then options, then ARCHIVE and FILE.
            std::vector<std::string> args = w.lead;
            args.insert(args.end(), row.options.begin(), row.options.end());
            args.insert(args.end(), {"ARCH", "GOOD"});
            const RunResult r = run_in(w.exe, dir.path(), args);
            EXPECT_EQ(r.status, row.status) << what << ": " << r.err;
            std::string message = row.message;
            const size_t at = message.find("FORMAT");
            if (at != std::string::npos) {
                // The 6 is the length of the word FORMAT. For the MDT packer the text becomes
                // "exists and is not an MDT archive (-f replaces it)".
                message.replace(at, 6, format_of(p));
            }
            EXPECT_EQ(r.err,
                      message.empty() ? "" : std::string(w.program) + ": ARCH: " + message + "\n")
                << what;
            EXPECT_EQ(names_in(dir.path()), names_before) << what << ": no other name appears";
            // A successful row must hold exactly the new archive, and a refused regular file must
            // hold exactly its former bytes. The other refused rows have no content to compare.
            if (row.new_archive_after) {
                EXPECT_EQ(read_file(target), p.expected(GOOD)) << what;
            } else if (row.kind_after == "file") {
                EXPECT_EQ(read_file(target), before) << what;
            }
        }
    }
}

// The same link is both the original and ARCHIVE, so the original is read through it and then
// replaced through it. The link must still be a link, and the folder of the real file must hold
// that one name, which shows that no temporary stayed beside the target.
TEST(PackSafety, ARebuildThroughALinkReplacesWhatTheLinkLeadsTo) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    for (const Packer& p : packers()) {
        ScratchDir dir;
        fs::create_directory(dir.file("real"));
        fs::create_directory(dir.file("d"));
        const Bytes original = p.expected({{"GOOD", to_bytes("old")}});
        ASSERT_TRUE(write_file(dir.file("real/A"), original));
        ASSERT_TRUE(make_symlink("real/A", dir.file("LINK")));
        write_files(dir.file("d"), GOOD);
        const RunResult r = run_in(p.exe, dir.path(), {"--from", "LINK", "LINK", "d"});
        EXPECT_EQ(r.status, 0) << p.what << r.err;
        EXPECT_EQ(kind_of(dir.file("LINK")), "link") << p.what;
        EXPECT_EQ(read_file(dir.file("real/A")), p.expected(GOOD)) << p.what;
        EXPECT_EQ(names_in(dir.file("real")).size(), 1u) << p.what;
    }
}

#if !defined(_WIN32)
TEST(PackSafety, AReplacedArchiveKeepsItsOwnerAndNeverASetuidBit) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give a file to another user";
    }
    if (!test_emulator().empty()) {
        GTEST_SKIP() << "the emulator's file ownership is the host's; run natively";
    }
    constexpr uid_t OTHER_USER = 65534;
    constexpr gid_t OTHER_GROUP = 65534;
    for (const Packer& p : packers()) {
        for (const bool rebuild : {true, false}) {
            const std::string what = std::string(p.what) + (rebuild ? " in place" : " new archive");
            ScratchDir dir;
            write_files(dir.path(), GOOD);
            ASSERT_TRUE(write_file(dir.file("ARCH"), p.expected({{"GOOD", to_bytes("old")}})));
            // chown clears setuid and setgid: the mode is set after it.
            ASSERT_EQ(chown(dir.file("ARCH").c_str(), OTHER_USER, OTHER_GROUP), 0);
            // The mode 06755 is setuid and setgid on top of 0755. The run must drop the two upper
            // bits and keep the rest, so 0755 is expected below. Both owner ids must survive as
            // well, although the packer runs as root and a file it makes would belong to root by
            // default.
            ASSERT_EQ(chmod(dir.file("ARCH").c_str(), 06755), 0);
            // The rebuild names no folder, so it takes GOOD from the current one. Both forms
            // therefore end with the same expected archive.
            const std::vector<std::string> args =
                rebuild ? std::vector<std::string>{"--from", "ARCH", "ARCH"}
                        : std::vector<std::string>{"ARCH", "GOOD"};
            const RunResult r = run_in(p.exe, dir.path(), args);
            ASSERT_EQ(r.status, 0) << what << r.err;
            EXPECT_EQ(read_file(dir.file("ARCH")), p.expected(GOOD)) << what;
            struct stat st {};
            ASSERT_EQ(stat(dir.file("ARCH").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, OTHER_USER) << what;
            EXPECT_EQ(st.st_gid, OTHER_GROUP) << what;
            EXPECT_EQ(st.st_mode & 07777, 0755u) << what;
        }
    }
}

namespace {

// Waits until the packer `pid` holds a file open in `dir` other than its
// input (the archive being written: unnamed, or under a temporary name).
bool wait_for_output(int pid, const std::string& dir, const std::string& input) {
    // On Linux each entry of this folder is a link to an open file of the process. That makes an
    // output visible even when it has no name in any folder.
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    // 20000 tries with 200 microseconds between them give up after four seconds at least, so a run
    // that opens nothing ends in false and not in an endless wait.
    for (int i = 0; i < 20000; ++i) {
        // The process may end, or close a descriptor, between two steps of this look. Errors in
        // opening the folder or reading a link are kept in error codes, so such a moment counts as
        // nothing seen and the loop tries again.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fds, ec)) {
            std::error_code link_ec;
            const std::string target = fs::read_symlink(e.path(), link_ec).string();
            // The slash after the folder's name keeps a sibling whose name merely starts the same
            // from matching. A file without a name is still shown with its folder in front, so the
            // prefix test covers the unnamed and the named case.
            if (!link_ec && target.rfind(dir + "/", 0) == 0 && target != input) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

struct Interrupted {
    RunResult run;
    // False means the signal was sent without an output having been seen. An unchanged folder
    // would then prove nothing, so the test checks this flag too.
    bool saw_output = false;
};

// Runs the packer on BIG and sends it `sig` as soon as an output is open. The signal goes out even
// when the wait gave up, so the run still ends and the flag reports what happened.
Interrupted interrupt(const Packer& p, const std::string& dir, int sig,
                      const std::vector<std::string>& environment) {
    Interrupted i;
    RunOptions o;
    o.cwd = dir;
    o.time_limit_seconds = 60;
    o.environment = environment;
    o.while_running = [&](int pid) {
        // The links under /proc hold resolved paths. The folder and the input are made canonical
        // first, since a scratch folder reached through a link would otherwise match nothing.
        i.saw_output = wait_for_output(pid, fs::canonical(dir).string(),
                                       fs::canonical(dir + "/BIG").string());
        kill(pid, sig);
    };
    i.run = run_program(p.exe, {p.exe, "ARCH", "BIG"}, o);
    return i;
}

}  // namespace

// The archive is written into a file without a name (or, where the file
// system has none, a short temporary that a handler removes): a signal
// during the write leaves the folder as it was, even SIGKILL.
TEST(PackSafety, NothingIsLeftBehindWhenASignalEndsTheRun) {
    struct Mode {
        const char* what;
        std::vector<std::string> environment;
        std::vector<int> signals;
    };
    // SIGKILL is in this list because a file without a name disappears with the process that holds
    // it, with no handler needed.
    std::vector<Mode> modes = {{"unnamed", {}, {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGKILL}}};
#if defined(FAULT_INJECT_PATH)
    // SIGKILL cannot be handled: only an unnamed file survives it.
    modes.push_back({"named temporary", with_fault("FAULT_NO_TMPFILE"),
                     {SIGINT, SIGTERM, SIGHUP, SIGPIPE}});
#else
    std::printf("the named temporary's handler is not tried: no fault library here\n");
#endif
    for (const Packer& p : packers()) {
        ScratchDir dir;
        // The input must be long enough for the packer to be still writing when the signal
        // arrives. A small file could be finished before the watcher's first look.
        if (!write_long_input(dir.file("BIG"))) {
            GTEST_SKIP() << "no sparse file of 2 GiB here";
        }
        ASSERT_TRUE(write_file(dir.file("ARCH"), earlier_archive(p)));
        // Taken once for every mode and signal. The runs share the folder, and since each must
        // leave it as it was, something left by one run would also fail the ones after it.
        const std::map<std::string, std::string> before = names_in(dir.path());
        for (const Mode& m : modes) {
            for (const int sig : m.signals) {
                const std::string what = std::string(p.what) + ", " + m.what + ", signal " +
                                         std::to_string(sig);
                const Interrupted i = interrupt(p, dir.path(), sig, m.environment);
                EXPECT_TRUE(i.saw_output) << what << ": the write never began";
                // The run must end by the signal itself and not by an exit status. A handler that
                // cleans up therefore has to let the signal end the process afterwards, so that a
                // shell or a parent sees the true cause.
                EXPECT_EQ(i.run.signal, sig) << what << ": status " << i.run.status << i.run.err;
                EXPECT_EQ(names_in(dir.path()), before) << what;
                EXPECT_EQ(read_file(dir.file("ARCH")), earlier_archive(p)) << what;
            }
        }
    }
}
#endif

TEST(PackSafety, ArchiveNamesOfTheLongestLengthArePackedAndReplaced) {
    // 251 letters and the four of ".ARC" make 255 bytes, the longest file name common file systems
    // take. A temporary named by adding to the archive's name would be too long here, so this
    // catches such a scheme.
    const std::string name = std::string(251, 'L') + ".ARC";
    std::vector<std::vector<std::string>> environments = {{}};
#if defined(FAULT_INJECT_PATH)
    environments.push_back(with_fault("FAULT_NO_TMPFILE"));
#endif
    for (const Packer& p : packers()) {
        for (const auto& environment : environments) {
            ScratchDir dir;
            write_files(dir.path(), GOOD);
            const std::string what = std::string(p.what) + (environment.empty() ? "" : ", named");
            RunResult r = run_with(p, dir.path(), {name, "GOOD"}, environment);
            ASSERT_EQ(r.status, 0) << what << r.err;
            // The first run makes the archive and the second replaces it. The changed content
            // shows that the second run did take effect, since equal bytes could also come from a
            // run that did nothing.
            write_files(dir.path(), {{"GOOD", to_bytes("new bytes")}});
            r = run_with(p, dir.path(), {name, "GOOD"}, environment);
            ASSERT_EQ(r.status, 0) << what << r.err;
            EXPECT_EQ(read_file(dir.file(name)), p.expected({{"GOOD", to_bytes("new bytes")}}))
                << what;
            // The two names are GOOD and the archive.
            EXPECT_EQ(names_in(dir.path()).size(), 2u) << what;
        }
    }
}

#if defined(FAULT_INJECT_PATH)
TEST(PackSafety, AFailingSyncIsAWriteFailureThatKeepsTheEarlierArchive) {
    for (const Packer& p : packers()) {
        // An empty list leaves the archive without a name while it is written; the other forces
        // the named temporary. The failure must clean up in both cases.
        for (const auto& named : {std::vector<std::string>{}, with_fault("FAULT_NO_TMPFILE")}) {
            for (const bool rebuild : {false, true}) {
                ScratchDir dir;
                write_files(dir.path(), GOOD);
                ASSERT_TRUE(write_file(dir.file("ORIG"), p.expected({{"GOOD", to_bytes("old")}})));
                ASSERT_TRUE(write_file(dir.file("OUT"), earlier_archive(p)));
                // Names and contents are both kept, so the final comparison covers the input, the
                // original and the earlier archive at once, and also shows a leftover temporary.
                const std::map<std::string, Bytes> before = list_files(dir.path());
                std::vector<std::string> environment = with_fault("FAULT_FSYNC_FAILS");
                // The sync fault and the temporary-file fault are separate switches in one
                // environment, so both can be on in the same run.
                environment.insert(environment.end(), named.begin(), named.end());
                const std::vector<std::string> args =
                    rebuild ? std::vector<std::string>{"--from", "ORIG", "OUT"}
                            : std::vector<std::string>{"OUT", "GOOD"};
                const std::string what = std::string(p.what) + (rebuild ? " rebuild" : " new") +
                                         (named.empty() ? "" : ", named");
                const RunResult r = run_with(p, dir.path(), args, environment);
                // A failed write ends with status 2, where the refusals in these tests end with 1.
                // The sync has to be checked before the archive is put in place, otherwise the
                // earlier one would already be gone when the error appears.
                EXPECT_EQ(r.status, 2) << what;
                EXPECT_EQ(r.err,
                          std::string(p.what) + ": OUT: cannot be written: Input/output error\n")
                    << what;
                EXPECT_EQ(list_files(dir.path()), before) << what;
            }
        }
    }
}
#endif

#if defined(FAULT_INJECT_PATH)
// The new name stands only once the folder that holds it is synced, new
// archive or replaced, unnamed file or named temporary.
TEST(PackSafety, TheArchivesFolderIsSyncedOnceItIsNamed) {
    for (const Writer& w : writers()) {
        for (const bool named : {false, true}) {
            for (const bool replacing : {false, true}) {
                const std::string what = w.what + (named ? ", named" : ", unnamed") +
                                         (replacing ? ", replacing" : ", new");
                ScratchDir root;
                // The archive goes into a subfolder and the log stays outside it, so that logging
                // does not add a name to the folder under test.
                const std::string dir = root.file("d");
                write_files(dir, GOOD);
                if (replacing) {
                    ASSERT_TRUE(write_file(dir + "/ARCH", earlier_archive(*w.packer)));
                }
                // The library must be loaded in the unnamed case too, because it is what writes
                // the log. That case just switches no fault on.
                std::vector<std::string> environment =
                    named ? with_fault("FAULT_NO_TMPFILE") : with_fault_library();
                environment.push_back("FAULT_DIR_FSYNC_LOG=" + root.file("log"));
                std::vector<std::string> args = w.lead;
                args.insert(args.end(), {"ARCH", "GOOD"});
                const RunResult r = run_with(w.exe, dir, args, environment);
                ASSERT_EQ(r.status, 0) << what << r.err;
                EXPECT_EQ(read_file(dir + "/ARCH"), w.packer->expected(GOOD)) << what;
                const Bytes log = read_file(root.file("log"));
                const std::string synced(log.begin(), log.end());
                // The newline after the path makes the match run to the end of a log line, so a
                // longer path that begins with this folder's does not count. The folder is made
                // canonical before it is compared with the logged path.
                EXPECT_NE(synced.find(fs::canonical(dir).string() + "\n"), std::string::npos)
                    << what << ": synced " << synced;
            }
        }
    }
}
#endif

#if !defined(_WIN32)
// A new archive's permission bits are 0666 less the umask, as any new file's.
TEST(PackSafety, ANewArchiveIsMadeUnderTheUmask) {
    std::vector<std::vector<std::string>> environments = {{}};
#if defined(FAULT_INJECT_PATH)
    environments.push_back(with_fault("FAULT_NO_TMPFILE"));
#endif
    for (const Writer& w : writers()) {
        for (const auto& environment : environments) {
            const std::string what = w.what + (environment.empty() ? "" : ", named");
            ScratchDir dir;
            write_files(dir.path(), GOOD);
            std::vector<std::string> args = w.lead;
            args.insert(args.end(), {"ARCH", "GOOD"});
            // The mask is inherited by the packer and belongs to the whole test process, so it is
            // put back straight after the run. An assertion placed between the two calls could
            // return early and leave later tests with it. With 027, a new file gets 0666 less
            // 0027, which is 0640.
            const mode_t before = umask(027);
            const RunResult r = run_with(w.exe, dir.path(), args, environment);
            (void)umask(before);
            ASSERT_EQ(r.status, 0) << what << r.err;
            struct stat st {};
            ASSERT_EQ(stat(dir.file("ARCH").c_str(), &st), 0) << what;
            EXPECT_EQ(st.st_mode & 07777, 0640u) << what;
        }
    }
}
#endif

// A FILE that is the archive would pack the archive being replaced into
// itself; in a rebuild such a file in DIR is no member's file.
TEST(PackSafety, TheArchiveIsNeverItsOwnMember) {
    for (const Packer& p : packers()) {
        ScratchDir dir;
        write_files(dir.path(), GOOD);
        ASSERT_TRUE(write_file(dir.file("OUT"), earlier_archive(p)));
        // Each entry pairs the spelling the message must use with the command line. "./OUT" shows
        // that comparing the names as text would not do, and the -f before it shows that forcing
        // does not lift this refusal.
        std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
            {"OUT", {"OUT", "OUT", "GOOD"}}, {"./OUT", {"-f", "OUT", "./OUT", "GOOD"}}};
        if (POSIX_FIXTURES && make_hard_link(dir.file("OUT"), dir.file("HARD")) &&
            make_symlink("OUT", dir.file("LINK"))) {
            // A hard link has another name for the same file, and in the next run ARCHIVE is a
            // link while the input is its target. Both are recognised just by looking at which
            // file a name leads to. They are added before the listing below, so they belong to the
            // state that must not change.
            runs.push_back({"HARD", {"OUT", "HARD", "GOOD"}});
            runs.push_back({"OUT", {"LINK", "OUT", "GOOD"}});
        }
        const std::map<std::string, Bytes> before = list_files(dir.path());
        for (const auto& [named, args] : runs) {
            const RunResult r = run_in(p.exe, dir.path(), args);
            EXPECT_EQ(r.status, 1) << p.what << " " << args[1];
            EXPECT_EQ(r.err,
                      std::string(p.what) + ": " + named + ": file is the archive; not packed\n")
                << p.what;
            EXPECT_EQ(list_files(dir.path()), before) << p.what;
        }
    }
    // In place, with the archive standing in DIR under a member's name:
    // the member stays, with a notice, and the archive never grows.
    for (const Packer& p : packers()) {
        ScratchDir dir;
        // The archive holds a member called X and is itself stored as X in the folder it is
        // rebuilt from. Taking the file for the member would pack the whole archive into itself.
        const Bytes original = p.expected({{"X", to_bytes("member X")}, {"GOOD", to_bytes("g")}});
        ASSERT_TRUE(write_file(dir.file("X"), original));
        write_files(dir.path(), {{"GOOD", to_bytes("g")}});
        // The second round starts from the result of the first. An archive that took itself in
        // would differ after the first round and grow again in the second.
        for (int round = 0; round < 2; ++round) {
            const RunResult r = run_in(p.exe, dir.path(), {"--from", "X", "X"});
            EXPECT_EQ(r.status, 0) << p.what << r.err;
            EXPECT_EQ(r.err,
                      std::string(p.what) + ": ./X: file is the archive; its member is kept\n")
                << p.what;
            EXPECT_EQ(read_file(dir.file("X")), original) << p.what << " round " << round;
        }
        // A hard link to the original in DIR, rebuilt into a new archive.
        if (POSIX_FIXTURES) {
            fs::create_directory(dir.file("d"));
            write_files(dir.file("d"), {{"GOOD", to_bytes("g")}});
            // Here the file in the folder is the original and not the new archive NEW, and the
            // same notice is expected. GOOD has its old bytes, so the outcome must equal the
            // original exactly.
            ASSERT_TRUE(make_hard_link(dir.file("X"), dir.file("d/X")));
            const RunResult r = run_in(p.exe, dir.path(), {"--from", "X", "NEW", "d"});
            EXPECT_EQ(r.status, 0) << p.what << r.err;
            EXPECT_EQ(r.err,
                      std::string(p.what) + ": d/X: file is the archive; its member is kept\n");
            EXPECT_EQ(read_file(dir.file("NEW")), original) << p.what;
        }
    }
}

// In DIR a link to a regular file stands for its member, as a FILE
// argument does; anything else under a member's name refuses the run.
TEST(PackSafety, FilesInTheFolderAreFollowedOrRefusedByKind) {
    // Rows whose fixture this system cannot make are skipped one by one.
    struct Row {
        const char* what;
        // Gets the path of folder d, not of the scratch folder. False skips the row, as in the
        // table of archives above.
        std::function<bool(const std::string& d)> plant;  // plants d/B
        int status;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"a link to an edited file",
         [](const std::string& d) {
             // The edited file is put beside d and not in it, so it is no candidate for a member
             // by itself. The link's text "../edited" is resolved from d, which leads to the same
             // file.
             return write_file(d + "/../edited", to_bytes("edited B")) &&
                    make_symlink("../edited", d + "/B");
         },
         0, ""},
        {"a dangling link", [](const std::string& d) { return make_symlink("nowhere", d + "/B"); },
         1, "d/B: not a regular file: it cannot stand for a member"},
        {"a FIFO", [](const std::string& d) { return make_fifo(d + "/B"); }, 1,
         "d/B: not a regular file: it cannot stand for a member"},
        {"a directory", [](const std::string& d) { return fs::create_directory(d + "/B"); }, 1,
         "d/B: not a regular file: it cannot stand for a member"},
        {"a device", [](const std::string& d) { return make_null_device(d + "/B"); }, 1,
         "d/B: not a regular file: it cannot stand for a member"},
    };
    for (const Packer& p : packers()) {
        for (const Row& row : rows) {
            const std::string what = std::string(p.what) + ", " + row.what;
            ScratchDir dir;
            const Files files = {{"A", to_bytes("a")}, {"B", to_bytes("b")}};
            ASSERT_TRUE(write_file(dir.file("ORIG"), p.expected(files)));
            fs::create_directory(dir.file("d"));
            write_files(dir.file("d"), {{"A", to_bytes("a")}});
            if (!row.plant(dir.file("d"))) {
                std::printf("skipped (cannot be made here): %s\n", what.c_str());
                continue;
            }
            ASSERT_TRUE(write_file(dir.file("OUT"), earlier_archive(p)));
            // The folder is given with its slash, while the messages expect "d/B". This checks
            // that no second separator is put in between.
            const RunResult r = run_in(p.exe, dir.path(), {"--from", "ORIG", "OUT", "d/"});
            EXPECT_EQ(r.status, row.status) << what << r.err;
            EXPECT_EQ(r.err,
                      row.message.empty() ? "" : std::string(p.what) + ": " + row.message + "\n")
                << what;
            const Bytes edited = p.expected({{"A", to_bytes("a")}, {"B", to_bytes("edited B")}});
            // In the refused rows OUT must still be the earlier archive, although member A alone
            // could have been rebuilt: one unfit file refuses the whole run.
            EXPECT_EQ(read_file(dir.file("OUT")), row.status == 0 ? edited : earlier_archive(p))
                << what;
        }
    }
}

#if !defined(_WIN32)
// A file rewritten in place at the same size while it is read: its stamps
// change, and the run is refused. Its change time alone tells it where the
// modification time is put back; an original that changes while a rebuild
// runs is caught by the last look before the archive is named.
TEST(PackSafety, AFileChangedAtTheSameSizeWhileReadIsRefused) {
    struct Row {
        const char* what;
        bool rebuild;
        const char* touched;   // in the run's folder
        bool times_put_back;   // the modification time kept, the change time moves
        bool archive_before;   // OUT holds an earlier archive, else there is none
    };
    // The rows cover an input of a new archive, a replacement in a rebuild, and the original. The
    // last one has no earlier OUT, so it also checks that a refused run does not create one.
    const std::vector<Row> rows = {
        {"new", false, "d/BIG", false, true},
        {"rebuild", true, "d/BIG", false, true},
        {"new, modification time put back", false, "d/BIG", true, true},
        {"rebuild, modification time put back", true, "d/BIG", true, true},
        {"rebuild, the original touched", true, "ORIG", false, false},
    };
    for (const Packer& p : packers()) {
        for (const Row& row : rows) {
            const std::string what = std::string(p.what) + " " + row.what;
            ScratchDir dir;
            fs::create_directory(dir.file("d"));
            // 32 MiB keep the packer reading long enough for the other thread to change the stamps
            // meanwhile. The bytes stay the same throughout, so it cannot be the content or the
            // size that gives the change away.
            const Bytes big = mixed_content(32 << 20, 5);
            ASSERT_TRUE(write_file(dir.file("d/BIG"), big));
            ASSERT_TRUE(write_file(dir.file("ORIG"), p.expected({{"BIG", to_bytes("old")}})));
            if (row.archive_before) {
                ASSERT_TRUE(write_file(dir.file("OUT"), earlier_archive(p)));
            }
            const size_t names = names_in(dir.path()).size();
            // Someone else keeps touching the file: new times, the same bytes.
            const std::string path = dir.file(row.touched);
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            // Read before the thread starts, since afterwards the value could already be one that
            // the thread has set.
            const struct timespec modified = st.st_mtim;
            std::atomic<bool> stop{false};
            std::thread toucher([&] {
                // The loop sets the times to 1, 2, 3 and so on in seconds, so two looks at the
                // file during the run find different values. A constant would stop being a change
                // after the first call.
                for (time_t n = 1; !stop; ++n) {
                    struct timespec times[2] = {{n, 0}, {n, 0}};
                    if (row.times_put_back) {
                        // The access time is left alone and the modification time is set to its
                        // first value. The call itself still moves the change time, which a
                        // program cannot set this way, and so it is the one stamp left to notice.
                        times[0].tv_nsec = UTIME_OMIT;
                        times[1] = modified;
                    }
                    (void)utimensat(AT_FDCWD, path.c_str(), times, 0);
                }
            });
            const std::vector<std::string> args =
                row.rebuild ? std::vector<std::string>{"--from", "ORIG", "OUT", "d"}
                            : std::vector<std::string>{"OUT", "d/BIG"};
            const RunResult r = run_in(p.exe, dir.path(), args);
            // The thread is stopped and joined before the first check. A std::thread destroyed
            // while it is still joinable ends the whole test program.
            stop = true;
            toucher.join();
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, std::string(p.what) + ": " + row.touched +
                                 ": changed while it was read\n")
                << what;
            if (row.archive_before) {
                EXPECT_EQ(read_file(dir.file("OUT")), earlier_archive(p)) << what;
            } else {
                // The status is taken without following links, so even a dangling link under this
                // name would count as something left behind.
                EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("OUT")))) << what;
            }
            EXPECT_EQ(names_in(dir.path()).size(), names) << what;
        }
    }
}
#endif

// A rebuild keeps state only for the names its folder holds: an original
// of millions of members rebuilds in little memory (a sparse file of zeros
// is 8 M members with an empty name).
TEST(PackSafety, ARebuildsMemoryFollowsTheFolderNotTheArchive) {
    SKIP_WITHOUT_POSIX_FIXTURES();
    if (!test_emulator().empty()) {
        GTEST_SKIP() << "an address-space limit binds the emulator, not the program";
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#else
    ScratchDir dir;
    int64_t allocated = 0;
    // One zero byte is written at offset 256 MiB - 1, which makes the file exactly 256 MiB long.
    // If more than 64 MiB were really allocated, the file system does not keep holes and the test
    // is skipped.
    if (!write_sparse_file(dir.file("ZEROS"), {{(int64_t{256} << 20) - 1, {0}}}, allocated) ||
        allocated > (int64_t{64} << 20)) {
        GTEST_SKIP() << "no sparse file here";
    }
    // The folder stays empty, so no member is replaced and the rebuilt archive must equal the
    // original byte for byte.
    fs::create_directory(dir.file("d"));
    RunOptions o;
    o.cwd = dir.path();
    // 96 MiB shared among the 8 M members would be 12 bytes for each, with nothing left for the
    // program itself. Keeping even a small record per member, or reading the 256 MiB at once,
    // therefore fails here.
    o.address_space_limit = long{96} << 20;
    const RunResult r =
        run_program(MDTPACK_PATH, {MDTPACK_PATH, "--from", "ZEROS", "OUT", "d"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    // Compared in pieces, so the test does not hold two copies of 256 MiB.
    EXPECT_TRUE(same_contents(dir.file("ZEROS"), dir.file("OUT")));
#endif
}

TEST(PackSafety, ACommandLineAsGnuToolsTakeIt) {
    for (const Packer& p : packers()) {
        ScratchDir dir;
        write_files(dir.path(), GOOD);
        ASSERT_TRUE(write_file(dir.file("ORIG"), p.expected({{"GOOD", to_bytes("old")}})));
        const std::string usage = std::string("usage: ") + p.what + " ";
        struct Row {
            std::vector<std::string> args;
            int status;
            std::string out_starts;
            std::string err;
        };
        // The rows run in order in one folder, so OUT made by an earlier row is an archive for a
        // later one to replace. Options are accepted after the file names, a value may follow
        // --from either as its own argument or after "=", and "-vx" is taken letter by letter, so
        // the message names -x and not the group.
        const std::vector<Row> rows = {
            {{"OUT", "--help"}, 0, usage, ""},
            {{"-h"}, 0, usage, ""},
            {{"OUT", "-v", "GOOD"}, 0, "GOOD 11\n", ""},
            {{"OUT", "GOOD", "--verbose"}, 0, "GOOD 11\n", ""},
            {{"--from=ORIG", "-v", "OUT"}, 0, "GOOD 11 replaced\n", ""},
            {{"OUT", "--from", "ORIG", "."}, 0, "", ""},
            {{"--from", "ORIG", "OUT", ".", "EXTRA"}, 1, "",
             "EXTRA: one folder at most after the archive"},
            {{"OUT", "--from"}, 1, "", "--from: needs the original archive"},
            {{"--from="}, 1, "", "--from: needs the original archive"},
            {{"-vx", "OUT", "GOOD"}, 1, "", "-x: unknown option"},
        };
        for (const Row& row : rows) {
            std::string what = p.what;
            for (const std::string& a : row.args) {
                what += " " + a;
            }
            const RunResult r = run_in(p.exe, dir.path(), row.args);
            EXPECT_EQ(r.status, row.status) << what << r.err;
            // Searching backwards from position 0 can match at the start alone, so this is a test
            // for a prefix. The help rows give just the beginning of the usage text.
            EXPECT_EQ(r.out.rfind(row.out_starts, 0), 0u) << what << ": " << r.out;
            if (row.err.empty()) {
                EXPECT_EQ(r.err, "") << what;
            } else {
                // An error in the command line is followed by a second line that points to --help.
                // The refusals about files in the other tests do not have it.
                EXPECT_EQ(r.err, std::string(p.what) + ": " + row.err + "\nTry '" + p.what +
                                     " --help'.\n")
                    << what;
            }
        }
        ASSERT_TRUE(write_file(dir.file("NOTES"), to_bytes("text")));
        // The two letters are joined in one argument. NOTES is plain text, so the replacement
        // below succeeds just because the f in "-vf" was read as well as the v.
        const RunResult r = run_in(p.exe, dir.path(), {"-vf", "NOTES", "GOOD"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("NOTES")), p.expected(GOOD));
    }
}

TEST(PackSafety, NamesInMessagesAreShownAsATerminalCanShowThem) {
    for (const Packer& p : packers()) {
        ScratchDir dir;
        write_files(dir.path(), GOOD);
        struct Row {
            std::vector<std::string> args;
            std::string err;  // after "PROGRAM: "
        };
        // The expected texts are raw strings, so their backslashes are the characters printed. The
        // byte 1 comes out as the four characters \x01, and the name is put in quotes; an empty
        // name is shown as a pair of quotes, which keeps it visible.
        std::vector<Row> rows = {
            {{"OUT", ""}, R"("": not a member name)"},
            {{"OUT", "GOOD", "NO\x01PE"},
             R"("NO\x01PE": cannot be read: No such file or directory)"},
        };
        if (POSIX_FIXTURES) {
            // The second byte, 0x5c, is a backslash, and it is printed doubled so that it cannot
            // be taken for the start of an escape. The row is left out where that byte separates
            // folders in a path.
            rows.push_back({{"OUT", "GOOD", "\x83\x5cNO"},
                            R"("\x83\\NO": cannot be read: No such file or directory)"});
        }
        for (const Row& row : rows) {
            const RunResult r = run_in(p.exe, dir.path(), row.args);
            EXPECT_EQ(r.status, 1) << p.what << " " << row.args.back();
            // Compared as a prefix, since a message may go on after the part given in the row.
            EXPECT_EQ(r.err.rfind(std::string(p.what) + ": " + row.err, 0), 0u)
                << p.what << ": " << r.err;
        }
    }
}

// The limits of both formats, checked before anything is written: sparse
// inputs whose sizes alone pass them.
TEST(PackSafety, InputsPastTwoGiBAreRefused) {
    ScratchDir dir;
    int64_t allocated = 0;
    // Each half is 1073741824 + 10 bytes and the one zero byte after them, so one fits. Two come
    // to 2147483670 bytes, past the limit of 2147483647 even before headers are counted.
    const int64_t half = int64_t{1} << 30;
    // The byte at offset 2147483647 makes HUGE 2147483648 bytes long, one more than the limit, so
    // it is refused as a single member.
    if (!write_sparse_file(dir.file("HUGE"), {{int64_t{INT32_MAX}, {0}}}, allocated) ||
        !write_sparse_file(dir.file("HALF1"), {{half + 10, {0}}}, allocated) ||
        !write_sparse_file(dir.file("HALF2"), {{half + 10, {0}}}, allocated)) {
        GTEST_SKIP() << "no sparse files of 2 GiB here";
    }
    // OUT is a proper archive of the format under test, so it could be replaced without -f. The
    // refusal then comes from the sizes alone. It is written anew as PRS before prspack runs, for
    // the same reason.
    ASSERT_TRUE(write_file(dir.file("OUT"), expected_mdt({{"E", to_bytes("e")}})));
    RunResult r = run_in(MDTPACK_PATH, dir.path(), {"OUT", "HUGE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mdtpack: HUGE: too large for a member (2 GiB at most)\n");
    ASSERT_TRUE(write_file(dir.file("OUT"), expected_prs({{"E", to_bytes("e")}})));
    r = run_in(PRSPACK_PATH, dir.path(), {"OUT", "HALF1", "HALF2"});
    EXPECT_EQ(r.status, 1);
    // The message names HALF2 because the total is still in range after HALF1. The input that
    // carries the sum over the limit is the one reported.
    EXPECT_EQ(r.err, "prspack: HALF2: the archive would pass 2 GiB\n");
    EXPECT_EQ(read_file(dir.file("OUT")), expected_prs({{"E", to_bytes("e")}}));
    // A rebuild whose replaced member would carry the archive past it.
    ASSERT_TRUE(write_file(dir.file("ORIG"), expected_prs({{"HALF1", {}}, {"HALF2", {}}})));
    // Both members are empty in the original and the files of the same names replace them, so the
    // sum must be taken over the new sizes. HUGE lies in the same folder but is no member's file,
    // and the error is still about HALF2.
    r = run_in(PRSPACK_PATH, dir.path(), {"--from", "ORIG", "OUT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prspack: HALF2: the archive would pass 2 GiB\n");
}
