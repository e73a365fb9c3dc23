/*
 * Runs a program on an archive in a scratch directory and gathers its status, both output streams
 * and the files it leaves. The extract functions set up the directory and the input, reach
 * run_program directly or through run_on, and read the result back with list_files, so that
 * expect_same_run can compare two runs. take_output turns the two capture files into text with LF
 * line ends through from_text_stream. Output and files must be read into the result before the
 * ScratchDir locals go, because their destructor deletes what they hold.
 */
#include "tests/test_support.h"

#include <cstdio>

namespace fs = std::filesystem;

const std::string SJIS_CANNOT_OPEN =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab"
    "\x82\xdc\x82\xb9\x82\xf1\x2e\x0a";
const std::string SJIS_UNSUPPORTED_FORMAT =
    "\x96\xa2\x91\xce\x89\x9e\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x8c\x60\x8e\xae\x82\xc5"
    "\x82\xb7\x2e\x0a";
const std::string SJIS_OUT_OF_MEMORY =
    "\x83\x81\x83\x82\x83\x8a\x82\xaa\x95\x73\x91\xab\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7"
    "\x2e\x0a";
const std::string SJIS_WRITE_FAILED =
    "\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd"
    "\x2e\x0a";

void (*g_run_observer)(const std::vector<std::string>& argv, const RunResult& r) = nullptr;

const std::vector<std::string>& test_emulator() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w;
#ifdef UNPACK_TEST_EMULATOR
        std::string word;
        // Splits at spaces only, with no quoting: "emu  -L /lib" gives three words, the double
        // space adding no empty one, and a path holding a space would come apart.
        for (const char c : std::string(UNPACK_TEST_EMULATOR)) {
            if (c != ' ') {
                word += c;
            } else if (!word.empty()) {
                w.push_back(word);
                word.clear();
            }
        }
        if (!word.empty()) {
            w.push_back(word);
        }
#endif
        return w;
    }();
    return words;
}

namespace {

std::string slurp(const std::string& path) {
    const Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

// On Windows "a\r\nb" comes back as "a\nb". A last line without a line end stays without one, so a
// missing final newline still shows in a comparison.
std::string from_text_stream(const std::string& raw, const char* stream) {
#ifdef _WIN32
    const std::string line_end = "\r\n";
#else
    const std::string line_end = "\n";
#endif
    std::string text;
    size_t at = 0;
    while (at < raw.size()) {
        const size_t end = raw.find(line_end, at);
        const size_t stop = end == std::string::npos ? raw.size() : end;
        const std::string line = raw.substr(at, stop - at);
        // A carriage return of its own redraws a progress line; one at a
        // line's end is a line end of the wrong platform.
        if (line.find('\n') != std::string::npos || (!line.empty() && line.back() == '\r')) {
            ADD_FAILURE() << stream << ": a line end other than the platform's in " << line;
        }
        text += line;
        if (end == std::string::npos) {
            break;
        }
        text += '\n';
        at = end + line_end.size();
    }
    return text;
}

void take_output(RunResult& r, const std::string& out_path, const std::string& err_path) {
    r.raw_out = slurp(out_path);
    r.raw_err = slurp(err_path);
    r.out = from_text_stream(r.raw_out, "standard output");
    r.err = from_text_stream(r.raw_err, "standard error");
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps remove_all from reporting a failure by exception, which would
    // end the test process from inside a destructor.
    std::error_code ec;
    fs::remove_all(native_path(path_), ec);
}

RunResult run_on(const std::string& exe, const std::string& dir, const std::string& archive_path,
                 const std::vector<std::string>& lead) {
    RunOptions o;
    o.cwd = dir;
    // With a lead of {"x", "-v"} the program sees exe, "x", "-v", archive_path.
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), lead.begin(), lead.end());
    argv.push_back(archive_path);
    return run_program(exe, argv, o);
}

// The archive and "cwd" lie side by side in one scratch directory and the program runs inside
// "cwd", so archive_name must not be "cwd".
Extracted extract(const std::string& exe, const Bytes& archive, const std::string& archive_name,
                  const std::vector<std::string>& lead) {
    ScratchDir outside;
    const std::string path = outside.file(archive_name);
    EXPECT_TRUE(write_file(path, archive));
    fs::create_directory(native_path(outside.file("cwd")));
    Extracted e;
    e.run = run_on(exe, outside.file("cwd"), path, lead);
    e.files = list_files(outside.file("cwd"));
    // The two entries are the archive and "cwd", which counts as one whatever it holds. A member
    // written to "../x" would make a third.
    EXPECT_EQ(list_files(outside.path()).size(), 2U) << "wrote outside its directory";
    return e;
}

Extracted extract_from_pipe(const std::string& exe, const Bytes& archive,
                            const std::vector<std::string>& lead) {
    ScratchDir dir;
    RunOptions o;
    // The archive never becomes a file here, so the directory lists just what the run left.
    o.cwd = dir.path();
    o.stdin_bytes = archive;
    Extracted e;
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), lead.begin(), lead.end());
    argv.emplace_back("/dev/stdin");
    e.run = run_program(exe, argv, o);
    e.files = list_files(dir.path());
    return e;
}

Extracted extract_from_fifo(const std::string& exe, const Bytes& archive,
                            const std::vector<std::string>& lead) {
    ScratchDir dir;
    fs::create_directory(dir.file("cwd"));
    Extracted e;
    // The FIFO has to exist before the program opens it, so the run is passed as a function for
    // with_fifo_writer to call once the writer is set up. It lies beside "cwd" to stay out of the
    // listing.
    e.run = with_fifo_writer(dir.file("fifo"), archive,
                             [&] { return run_on(exe, dir.file("cwd"), dir.file("fifo"), lead); });
    e.files = list_files(dir.file("cwd"));
    return e;
}

void expect_same_run(const Extracted& got, const Extracted& want, const std::string& what) {
    EXPECT_EQ(got.run.status, want.run.status) << what;
    EXPECT_EQ(got.run.out, want.run.out) << what;
    EXPECT_EQ(got.run.err, want.run.err) << what;
    EXPECT_EQ(got.files, want.files) << what;
}

std::map<std::string, Bytes> list_files(const std::string& dir, const std::string& skip) {
    // The map sorts by name, so the order in which the file system lists entries does not affect
    // comparisons.
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& e : fs::directory_iterator(native_path(dir))) {
        const std::string name = name_bytes(e.path().filename());
        if (name == skip) {
            continue;
        }
        // is_regular_file follows links, so the symlink test is needed to keep a link to a plain
        // file from being listed with its target's contents.
        if (e.is_symlink() || !e.is_regular_file()) {
            files[name] = to_bytes("<not a file>");
        } else {
            files[name] = read_file(dir + "/" + name);
        }
    }
    return files;
}

RunResult capture_in_process(const std::string& cwd, const std::function<int()>& fn) {
    ScratchDir capture;
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
    // The flush before this keeps text already buffered out of the capture; the one after fn
    // pushes its text into the capture files before the descriptors are put back.
    const int saved_out = redirect_stream(1, capture.file("out"));
    const int saved_err = redirect_stream(2, capture.file("err"));
    const fs::path here = fs::current_path();
    fs::current_path(native_path(cwd));
    RunResult r;
    r.status = fn();
    fs::current_path(here);
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
    // The streams go back before take_output, so that a line-end failure it reports is printed to
    // the real output.
    restore_stream(1, saved_out);
    restore_stream(2, saved_err);
    take_output(r, capture.file("out"), capture.file("err"));
    return r;
}

std::string hex(const Bytes& b) {
    std::string s;
    // Two hex digits, a space and the terminating NUL fill the four bytes exactly; {0x0a, 0xff}
    // gives "0a ff ".
    char buf[4];
    for (uint8_t c : b) {
        (void)std::snprintf(buf, sizeof buf, "%02x ", c);
        s += buf;
    }
    return s;
}

bool write_long_input(const std::string& path) {
    int64_t allocated = 0;
    // One byte at offset 2146435071 makes a file of 2146435072 bytes, 1 MiB short of 2 GiB. If it
    // takes more than 64 MiB on disk, the holes were not kept.
    return write_sparse_file(path, {{INT32_MAX - (int64_t{1} << 20), {1}}}, allocated) &&
           allocated <= (int64_t{64} << 20);
}
