// Running the programs in scratch directories and capturing what they print.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/archive_builder.h"

// The catalogue's Shift-JIS bytes, written out here independently of the
// program's own table so that a slip in either is caught.
extern const std::string SJIS_CANNOT_OPEN;
extern const std::string SJIS_UNSUPPORTED_FORMAT;
extern const std::string SJIS_OUT_OF_MEMORY;
extern const std::string SJIS_WRITE_FAILED;

// A fresh directory, removed with everything in it when this goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Fixtures only POSIX systems give: symlinks, hard links, FIFOs, /dev/stdin
// and /dev/full, address-space limits, an empty argument vector.
extern const bool POSIX_FIXTURES;
#define SKIP_WITHOUT_POSIX_FIXTURES() \
    if (!POSIX_FIXTURES) GTEST_SKIP() << "needs a POSIX fixture"

// The emulator that starts the programs of a cross build (qemu-user), as
// its words; empty for a native build. Under it a program cannot be given
// an empty argument vector, and limits on the address space bind the
// emulator, not the program.
const std::vector<std::string>& test_emulator();

// The file-system path of a name held as bytes. Member names are Shift-JIS
// bytes; on Windows they are converted from code page 932, as the programs
// do, so that tests name files exactly as the programs create them.
std::filesystem::path native_path(const std::string& bytes);
// The bytes of a file name, the other way round.
std::string name_bytes(const std::filesystem::path& name);

// A symbolic or hard link; false where the system or the test cannot make one.
[[nodiscard]] bool make_symlink(const std::string& target, const std::string& link);
[[nodiscard]] bool make_hard_link(const std::string& target, const std::string& link);
// A FIFO, or a character device like /dev/null (mknod: needs privilege);
// false where they cannot be made.
[[nodiscard]] bool make_fifo(const std::string& path);
[[nodiscard]] bool make_null_device(const std::string& path);
// Writes a sparse file: each piece's bytes at its offset, nothing between.
// Returns false where the system cannot (no such call, a size limit); sets
// `allocated` to the bytes the file system gave it, which tells whether
// the holes were kept.
[[nodiscard]] bool write_sparse_file(const std::string& path,
                                     const std::vector<std::pair<int64_t, Bytes>>& pieces,
                                     int64_t& allocated);
// A sparse file just under 2 GiB, which a packer reads for long enough
// for a signal to find the run at work; false where the holes cannot be
// kept.
[[nodiscard]] bool write_long_input(const std::string& path);
// True if /dev/full exists and takes writes (and refuses every byte).
bool have_dev_full();

struct RunResult {
    int status = -1;  // exit status, or -1 if the program did not exit normally
    int signal = 0;   // the signal that ended it, if one did (POSIX)
    // Standard output and error with each line end as C writes it ("\n"); a
    // Windows program writes CR LF, which is checked and turned back into LF.
    std::string out;
    std::string err;
    std::string raw_out;  // the bytes as the program wrote them
    std::string raw_err;
};

// The text-stream bytes the program wrote, checked to end every line in
// the platform's line end (CR LF on Windows, LF elsewhere) and given back
// with LF line ends; a stray line end fails the current test.
std::string from_text_stream(const std::string& raw, const char* stream);
// Fills the output fields of `r` from the files a run's standard output and
// standard error went to.
void take_output(RunResult& r, const std::string& out_path, const std::string& err_path);

struct RunOptions {
    std::string cwd;
    std::optional<Bytes> stdin_bytes;  // fed through a pipe
    long address_space_limit = 0;      // RLIMIT_AS in bytes, 0 for none
    // RLIMIT_FSIZE in bytes, -1 for none (POSIX). Standard output and error
    // then reach the test through pipes, which the limit does not cover.
    long file_size_limit = -1;
    std::string stdout_path;           // standard output to this file instead (POSIX)
    // A program that runs longer is killed (SIGALRM) and its status is -1,
    // so a program that waits for ever fails its test instead of hanging it.
    unsigned time_limit_seconds = 120;
    // "NAME=value" settings added to the program's environment (POSIX).
    std::vector<std::string> environment;
    // Called with the program's process id while it runs (POSIX), before
    // the wait: a test that sends it a signal does so here.
    std::function<void(int pid)> while_running;
    // Standard descriptors (0, 1, 2) the program starts without, closed in
    // the child just before exec, as `<&-`, `>&-` and `2>&-` do (POSIX).
    std::vector<int> closed_streams;
};

// Runs `exe` with exactly `argv` (argv[0] included; empty for an empty vector).
RunResult run_program(const std::string& exe, const std::vector<std::string>& argv,
                      const RunOptions& options);
// Shown every run's argv and result where set (POSIX): the suite's JSON
// documents are gathered so.
extern void (*g_run_observer)(const std::vector<std::string>& argv, const RunResult& r);

// Runs `exe ARCHIVE` in `dir`, the archive written to `archive_path`;
// `lead` (mdtprs extract and its options) goes before ARCHIVE.
RunResult run_on(const std::string& exe, const std::string& dir, const std::string& archive_path,
                 const std::vector<std::string>& lead = {});

struct Extracted {
    RunResult run;
    std::map<std::string, Bytes> files;  // what the run left in its directory
};

// Runs `exe` in a fresh directory on `archive`, written as the file
// `archive_name` beside it; fails the test if anything else appears beside.
Extracted extract(const std::string& exe, const Bytes& archive,
                  const std::string& archive_name = "ARCHIVE",
                  const std::vector<std::string>& lead = {});
// The same with the archive fed through a pipe as /dev/stdin, or through a
// FIFO named on the command line (POSIX fixtures).
Extracted extract_from_pipe(const std::string& exe, const Bytes& archive,
                            const std::vector<std::string>& lead = {});
Extracted extract_from_fifo(const std::string& exe, const Bytes& archive,
                            const std::vector<std::string>& lead = {});
// Expects `got` to have the status, listing, messages and files of `want`.
void expect_same_run(const Extracted& got, const Extracted& want, const std::string& what = "");

// Every entry of `dir` except `skip`, with the contents of plain files; any
// other kind of entry is listed with the contents "<not a file>".
std::map<std::string, Bytes> list_files(const std::string& dir, const std::string& skip = "");

// Points descriptor `stream` (1 or 2) at a new file, returning a copy of
// what it was; restore_stream puts that back.
int redirect_stream(int stream, const std::string& file);
void restore_stream(int stream, int saved);

// Runs `fn` with standard output and standard error captured, in `cwd`.
RunResult capture_in_process(const std::string& cwd, const std::function<int()>& fn);

// Feeds `data` into a FIFO at `path` from a child process while `fn` runs
// (POSIX fixture).
RunResult with_fifo_writer(const std::string& path, const Bytes& data,
                           const std::function<RunResult()>& fn);

// Printable form of raw bytes for failure messages.
std::string hex(const Bytes& b);
