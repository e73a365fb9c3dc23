// mdtprs's command line in its own words: the refusals with their exact
// lines, the forms GNU tools take (options after operands, "--" anywhere,
// bundles), each command's help; -k as no fault, "cannot be opened" with
// its reason, the progress line taken away by a signal that ends the run,
// and the bash completion driven as bash drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_table.h"
#include "tests/mdtprs_run.h"
#include "tests/test_support.h"

#if !defined(_WIN32)
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const Bytes TEXT = to_bytes("Hello, archive!\n");

std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) {
        s += (s.empty() ? "" : " ") + a;
    }
    return s;
}

// A scratch folder with an MDT archive a.mdt (A, B), a PRS archive a.prs
// (A) and a plain file f.
struct Fixture {
    ScratchDir dir;
    Fixture() {
        EXPECT_TRUE(write_file(dir.file("a.mdt"),
                               archive_of(TestFormat::MDT, {{"A", TEXT}, {"B", TEXT}})));
        EXPECT_TRUE(write_file(dir.file("a.prs"), archive_of(TestFormat::PRS, {{"A", TEXT}})));
        EXPECT_TRUE(write_file(dir.file("f"), TEXT));
    }
};

}  // namespace

// Every usage refusal: status 1, nothing on standard output, and exactly
// two lines on standard error, the fault and the help it points to.
TEST(MdtprsCli, RefusalsInTheProgramsOwnWords) {
    Fixture fx;
    struct Case {
        std::vector<std::string> args;
        std::string line;
        std::string help;  // the command whose --help the Try line names
    };
    const std::vector<Case> cases = {
        {{}, "mdtprs: missing command", ""},
        {{"frobnicate"}, "mdtprs: unknown command 'frobnicate'", ""},
        {{"frobnicate", "--help"}, "mdtprs: unknown command 'frobnicate'", ""},
        {{"--bogus"}, "mdtprs: --bogus: unknown option", ""},
        {{"-v", "list", "a.mdt"}, "mdtprs: -v: unknown option", ""},
        {{"--version=2"}, "mdtprs: --version: takes no value", ""},
        {{"list", "--help=1", "a.mdt"}, "mdtprs: --help: takes no value", "list"},
        {{"--format=mdt", "list", "a.mdt"}, "mdtprs: --format: unknown option", ""},
        {{"extract", "--format=zip", "a.mdt"}, "mdtprs: --format: 'zip' is not one of: mdt, prs",
         "extract"},
        {{"list", "--format", "zip", "a.mdt"}, "mdtprs: --format: 'zip' is not one of: mdt, prs",
         "list"},
        // Numbers are never names of values, as CLI11's enum mapping took them.
        {{"extract", "--format=1", "a.mdt"}, "mdtprs: --format: '1' is not one of: mdt, prs",
         "extract"},
        {{"extract", "--names=1", "a.mdt"}, "mdtprs: --names: '1' is not one of: utf-8, raw",
         "extract"},
        {{"create", "--names=latin1", "n.mdt", "f"},
         "mdtprs: --names: 'latin1' is not one of: utf-8, raw", "create"},
        {{"test", "--format=", "a.mdt"}, "mdtprs: --format: \"\" is not one of: mdt, prs",
         "test"},
        {{"list", "--bogus", "a.mdt"}, "mdtprs: --bogus: unknown option", "list"},
        {{"list", "a.mdt", "--bogus=1"}, "mdtprs: --bogus: unknown option", "list"},
        {{"extract", "-kx", "a.mdt"}, "mdtprs: -x: unknown option", "extract"},
        {{"list", "--json=1", "a.mdt"}, "mdtprs: --json: takes no value", "list"},
        {{"extract", "--keep=yes", "a.mdt"}, "mdtprs: --keep: takes no value", "extract"},
        {{"extract", "a.mdt", "-C"}, "mdtprs: -C: needs a value", "extract"},
        {{"test", "a.mdt", "--format"}, "mdtprs: --format: needs a value", "test"},
        {{"identify"}, "mdtprs identify: FILE: missing", "identify"},
        {{"list", "--json"}, "mdtprs list: ARCHIVE: missing", "list"},
        {{"extract", "-C", "out"}, "mdtprs extract: ARCHIVE: missing", "extract"},
        {{"create", "n.mdt"}, "mdtprs create: FILE: missing", "create"},
        {{"rebuild", "a.mdt"}, "mdtprs rebuild: ARCHIVE: missing", "rebuild"},
        {{"rebuild", "a.mdt", "b.mdt", "d", "e"}, "mdtprs rebuild: too many operands", "rebuild"},
        {{"rebuild", "--", "a.mdt", "b.mdt", "d", "e"}, "mdtprs rebuild: too many operands",
         "rebuild"},
    };
    for (const Case& c : cases) {
        const RunResult r = mdtprs(c.args, fx.dir.path());
        const std::string help = c.help.empty() ? "mdtprs" : "mdtprs " + c.help;
        EXPECT_EQ(r.status, 1) << joined(c.args);
        EXPECT_EQ(r.out, "") << joined(c.args);
        EXPECT_EQ(r.err, c.line + "\nTry '" + help + " --help'.\n") << joined(c.args);
    }
    // Nothing was made by any of them.
    EXPECT_FALSE(fs::exists(fx.dir.file("n.mdt")));
    EXPECT_FALSE(fs::exists(fx.dir.file("b.mdt")));
    EXPECT_FALSE(fs::exists(fx.dir.file("out")));
}

// Options anywhere before "--", "--" anywhere, bundles and values in the
// argument or the next one; an option of one value given twice takes the last.
TEST(MdtprsCli, TheFormsGnuToolsTake) {
    Fixture fx;
    struct Case {
        std::vector<std::string> args;
        std::string folder;   // extracted into
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        // "--" after an operand, the form CLI11 refused.
        {{"extract", "-C", "d1", "a.mdt", "--", "A"}, "d1", {"A"}},
        {{"extract", "a.mdt", "-C", "d2"}, "d2", {"A", "B"}},
        {{"extract", "-Cd3", "a.mdt", "B"}, "d3", {"B"}},
        {{"extract", "-kqC", "d4", "a.mdt", "A"}, "d4", {"A"}},
        {{"extract", "-C", "-d5", "a.mdt"}, "-d5", {"A", "B"}},
        {{"extract", "-C", "--json", "a.mdt"}, "--json", {"A", "B"}},
        {{"extract", "-C", "-k", "a.mdt"}, "-k", {"A", "B"}},
        {{"extract", "--format", "prs", "-C", "d6", "--format=mdt", "a.mdt"}, "d6", {"A", "B"}},
        {{"extract", "--format=PRS", "-C", "d7", "a.prs"}, "d7", {"A"}},
        {{"extract", "-C", "d8", "--", "a.mdt", "-C"}, "", {}},  // "-C" a member: none
    };
    for (const Case& c : cases) {
        const RunResult r = mdtprs(c.args, fx.dir.path());
        if (c.folder.empty()) {
            EXPECT_EQ(r.status, 1) << joined(c.args);
            EXPECT_EQ(r.err, "mdtprs: a.mdt: -C: no such member\n") << joined(c.args);
            continue;
        }
        EXPECT_EQ(r.status, 0) << joined(c.args) << r.err;
        std::vector<std::string> files;
        for (const auto& [name, bytes] : list_files(fx.dir.file(c.folder))) {
            files.push_back(name);
        }
        EXPECT_EQ(files, c.files) << joined(c.args);
    }
    // "--" before the command, and operands that look like options after it.
    const RunResult ids = mdtprs({"--", "identify", "a.prs", "--", "--json"}, fx.dir.path());
    EXPECT_EQ(ids.status, 1);
    EXPECT_EQ(ids.out.substr(0, 12), "a.prs\tprs\t1\t");
    EXPECT_NE(ids.out.find("\n--json\tunknown\t0\tcannot be opened: "), std::string::npos)
        << ids.out;
}

// The help of the program and of each command: its usage line first, every
// option the command takes, and none of the option library's own words.
TEST(MdtprsCli, HelpInTheProgramsOwnWords) {
    Fixture fx;
    const RunResult top = mdtprs({"--help"}, fx.dir.path());
    EXPECT_EQ(top.status, 0);
    EXPECT_EQ(top.err, "");
    const std::vector<std::string> commands = {"identify", "list",   "test",
                                               "extract",  "create", "rebuild"};
    for (const std::string& c : commands) {
        EXPECT_NE(top.out.find("\n  " + c + " "), std::string::npos) << c;
    }
    std::vector<std::string> helps = {top.out};
    for (const std::string& c : commands) {
        for (const char* asked : {"--help", "-h"}) {
            // Asked before or after an operand, even beside a fault.
            const RunResult r = mdtprs({c, "x", asked, "--bogus"}, fx.dir.path());
            EXPECT_EQ(r.status, 0) << c;
            EXPECT_EQ(r.err, "") << c;
            EXPECT_EQ(r.out.rfind("usage: mdtprs " + c + " [OPTION]... ", 0), 0u) << r.out;
            helps.push_back(r.out);
        }
    }
    for (const std::string& h : helps) {
        for (const char* theirs : {"REQUIRED", "TEXT", "Positionals", "[OPTIONS]",
                                   "Print this help", "(2x)", "Usage:"}) {
            EXPECT_EQ(h.find(theirs), std::string::npos) << theirs << " in\n" << h;
        }
        for (size_t at = 0, end = 0; at < h.size(); at = end + 1) {
            end = h.find('\n', at);
            EXPECT_LE(end - at, 79u) << h.substr(at, end - at);
        }
    }
    // --names in each command's own terms.
    const RunResult extract_help = mdtprs({"extract", "--help"}, fx.dir.path());
    const RunResult create_help = mdtprs({"create", "--help"}, fx.dir.path());
    EXPECT_NE(extract_help.out.find("  files named by the members' names read from code page"),
              std::string::npos)
        << extract_help.out;
    EXPECT_NE(create_help.out.find("  members named by the files' UTF-8 names turned into"),
              std::string::npos)
        << create_help.out;
    EXPECT_NE(extract_help.out.find("  -C DIR "), std::string::npos) << extract_help.out;
    EXPECT_NE(extract_help.out.find("  -k, --keep "), std::string::npos) << extract_help.out;
    const RunResult version = mdtprs({"--version"}, fx.dir.path());
    EXPECT_EQ(version.out.rfind("mdtprs ", 0), 0u);
}

// -k keeps what stands under a name: told, and no fault.
TEST(MdtprsCli, KeptOnRequestIsNoFault) {
    Fixture fx;
    fs::create_directory(fx.dir.file("out"));
    ASSERT_TRUE(write_file(fx.dir.file("out/A"), to_bytes("mine")));
    const RunResult kept = mdtprs({"extract", "-k", "-C", "out", "a.mdt"}, fx.dir.path());
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, "mdtprs: a.mdt: A: exists: kept (-k)\n");
    const RunResult quiet = mdtprs({"extract", "-k", "-q", "-C", "out", "a.mdt"}, fx.dir.path());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(read_file(fx.dir.file("out/A")), to_bytes("mine"));
    EXPECT_EQ(read_file(fx.dir.file("out/B")), TEXT);
}

// A file that cannot be opened is said with the system's reason, as tar
// says it, in the same words by identify.
TEST(MdtprsCli, CannotBeOpenedSaysWhy) {
    Fixture fx;
    struct Case {
        std::string path;
        std::string reason;
        bool posix_only;
    };
    std::vector<Case> cases = {{"nope.mdt", "No such file or directory", false},
                               {"folder", "Is a directory", true}};
    fs::create_directory(fx.dir.file("folder"));
#if !defined(_WIN32)
    if (geteuid() != 0) {  // root reads it all the same
        ASSERT_TRUE(write_file(fx.dir.file("locked.mdt"), read_file(fx.dir.file("a.mdt"))));
        fs::permissions(fx.dir.file("locked.mdt"), fs::perms::none);
        cases.push_back({"locked.mdt", "Permission denied", true});
    }
#endif
    for (const Case& c : cases) {
        if (c.posix_only && !POSIX_FIXTURES) {
            continue;
        }
        const std::string said = "cannot be opened: " + c.reason;
        const std::vector<std::vector<std::string>> runs = {
            {"list", c.path}, {"test", c.path}, {"extract", "-C", "out", c.path}};
        for (const auto& args : runs) {
            const RunResult r = mdtprs(args, fx.dir.path());
            EXPECT_EQ(r.status, 1) << joined(args);
            EXPECT_EQ(r.err, "mdtprs: " + c.path + ": " + said + "\n") << joined(args);
        }
        const RunResult id = mdtprs({"identify", c.path}, fx.dir.path());
        EXPECT_EQ(id.status, 1);
        EXPECT_EQ(id.out, c.path + "\tunknown\t0\t" + said + "\n");
    }
}

#if !defined(_WIN32)
namespace {

void stop(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    (void)waitpid(pid, &status, 0);
}

}  // namespace

// A run that a signal ends takes its progress line away first, so that the
// shell's prompt does not land on it: standard error ends with the erase.
TEST(MdtprsCli, ASignalTakesTheProgressLineAway) {
    const Bytes big = mixed_content(4 << 20, 3);
    const Bytes archive = archive_of(TestFormat::PRS, {{"FIRST", TEXT}, {"BIG", big}});
    const Bytes part(archive.begin(), archive.end() - 100000);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string what = "signal " + std::to_string(sig);
        ScratchDir root;
        ASSERT_TRUE(make_fifo(root.file("FIFO")));
        // The writer gives all but the end of BIG and holds the FIFO open.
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
        bool waited = false;
        o.while_running = [&](int pid) {
            // Until the first member is out and BIG under way, then a while.
            for (int i = 0; i < 10000 && !waited; ++i) {
                waited = fs::exists(root.file("out/FIRST"));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, sig);
        };
        const RunResult r = run_program(
            MDTPRS_PATH, {MDTPRS_PATH, "extract", "--progress", "-C", "out", "FIFO"}, o);
        stop(writer);
        EXPECT_TRUE(waited) << what;
        EXPECT_EQ(r.signal, sig) << what << ": status " << r.status;
        EXPECT_NE(r.raw_err.find(" left\033[K"), std::string::npos) << what << ": no line drawn";
        const std::string erase = "\r\033[K";
        ASSERT_GE(r.raw_err.size(), erase.size()) << what;
        EXPECT_EQ(r.raw_err.substr(r.raw_err.size() - erase.size()), erase)
            << what << ": ends " << r.raw_err.substr(r.raw_err.size() - 20);
    }
}
#endif

#if !defined(_WIN32)
namespace {

// What the completion function replies for WORDS with the cursor in word
// CWORD, driven as bash drives it, in `dir`: the replies sorted, a line each.
std::string completed(const std::vector<std::string>& words, int cword, const std::string& dir) {
    std::string script = "source '" + std::string(MDTPRS_COMPLETION) + "'; COMP_WORDS=(";
    for (const std::string& w : words) {
        script += " '" + w + "'";
    }
    script += "); COMP_CWORD=" + std::to_string(cword) +
              R"(; _mdtprs; printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)";
    RunOptions o;
    o.cwd = dir;
    o.time_limit_seconds = 20;
    const RunResult r = run_program("/bin/bash", {"bash", "--norc", "-c", script}, o);
    EXPECT_EQ(r.status, 0) << script << r.err;
    EXPECT_EQ(r.err, "") << script;
    return r.out;
}

}  // namespace

// Values after "=" (split off by bash's word breaks, or not), names with
// spaces whole, files after options and after "--"; the options and the
// command the other parts of the tool take.
TEST(MdtprsCli, CompletionCompletes) {
    if (!fs::exists("/bin/bash")) {
        GTEST_SKIP() << "no bash";
    }
    // The programs of a cross build are started under its emulator, which
    // cannot start the host's bash.
    if (!test_emulator().empty()) {
        GTEST_SKIP() << "bash is the host's, not the emulated build's";
    }
    ScratchDir dir;
    fs::create_directory(dir.file("out dir"));
    fs::create_directory(dir.file("outx"));
    ASSERT_TRUE(write_file(dir.file("my game.prs"), TEXT));
    ASSERT_TRUE(write_file(dir.file("mine.mdt"), TEXT));
    ASSERT_TRUE(write_file(dir.file("--odd"), TEXT));
    struct Case {
        std::vector<std::string> words;  // the last is the one completed
        std::string replies;
    };
    const std::vector<Case> cases = {
        {{"mdtprs", "list", "--format", "="}, "mdt\nprs\n"},
        {{"mdtprs", "list", "--format", "=", "p"}, "prs\n"},
        {{"mdtprs", "extract", "--names", "="}, "raw\nutf-8\n"},
        {{"mdtprs", "create", "--names", "=", "u"}, "utf-8\n"},
        {{"mdtprs", "list", "--format="}, "--format=mdt\n--format=prs\n"},  // "=" no word break
        {{"mdtprs", "test", "--format", "m"}, "mdt\n"},
        {{"mdtprs", "extract", "-C", "out"}, "out dir\noutx\n"},
        {{"mdtprs", "extract", "-C", "out\\ d"}, "out dir\n"},
        {{"mdtprs", "list", "my"}, "my game.prs\n"},
        {{"mdtprs", "list", "m"}, "mine.mdt\nmy game.prs\n"},
        {{"mdtprs", "list", "--json", "my"}, "my game.prs\n"},
        {{"mdtprs", "extract", "-C", "outx", "\"my g"}, "my game.prs\n"},
        {{"mdtprs", "extract", "--", "--o"}, "--odd\n"},
        {{"mdtprs", "c"}, "cat\ncreate\n"},
        {{"mdtprs", "--v"}, "--version\n"},
        {{"mdtprs", "extract", "--fo"}, "--format=\n"},
        {{"mdtprs", "extract", "--m"}, "--match-case\n"},
        {{"mdtprs", "extract", "-v"}, "-v\n"},
        {{"mdtprs", "list", "--m"}, "--match-case\n"},
        {{"mdtprs", "rebuild", "--a"}, "--add\n"},
        {{"mdtprs", "create", "--j"}, "--json\n"},
        {{"mdtprs", "cat", "--f"}, "--force\n--format=\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(completed(c.words, static_cast<int>(c.words.size()) - 1, dir.path()), c.replies)
            << joined(c.words);
    }
}
#endif
