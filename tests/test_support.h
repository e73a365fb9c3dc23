// Running the programs in scratch directories and capturing what they print.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive_builder.h"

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

struct RunResult {
    int status = -1;  // exit status, or -1 if the program did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string cwd;
    std::optional<Bytes> stdin_bytes;  // fed through a pipe
    long address_space_limit = 0;      // RLIMIT_AS in bytes, 0 for none
};

// Runs `exe` with exactly `argv` (argv[0] included; empty for an empty vector).
RunResult run_program(const std::string& exe, const std::vector<std::string>& argv,
                      const RunOptions& options);

// Runs `exe ARCHIVE` in `dir`, the archive written to `archive_path`.
RunResult run_on(const std::string& exe, const std::string& dir, const std::string& archive_path);

// Every entry of `dir` except `skip`, with the contents of plain files; any
// other kind of entry is listed with the contents "<not a file>".
std::map<std::string, Bytes> list_files(const std::string& dir, const std::string& skip = "");

// Runs `fn` with standard output and standard error captured, in `cwd`.
RunResult capture_in_process(const std::string& cwd, const std::function<int()>& fn);

// Feeds `data` into a FIFO at `path` from a second thread while `fn` runs.
RunResult with_fifo_writer(const std::string& path, const Bytes& data,
                           const std::function<RunResult()>& fn);

// Printable form of raw bytes for failure messages.
std::string hex(const Bytes& b);
