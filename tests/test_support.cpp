#include "test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

namespace {

// Writes that hit a reader who has gone must fail with EPIPE, not kill us.
const bool g_sigpipe_ignored = [] {
    (void)std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

std::string slurp(const std::string& path) {
    const Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

void write_all_fd(int fd, const Bytes& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // the reader stopped early: fine
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

ScratchDir::ScratchDir() {
    (void)g_sigpipe_ignored;
    std::string pattern = (fs::temp_directory_path() / "unpack-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

RunResult run_program(const std::string& exe, const std::vector<std::string>& argv,
                      const RunOptions& options) {
    ScratchDir capture;
    const std::string out_path = capture.file("out");
    const std::string err_path = capture.file("err");
    int pipe_fds[2] = {-1, -1};
    if (options.stdin_bytes && pipe(pipe_fds) != 0) {
        return {};
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            _exit(126);
        }
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        if (options.stdin_bytes) {
            dup2(pipe_fds[0], 0);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
        } else {
            const int null_in = open("/dev/null", O_RDONLY);
            dup2(null_in, 0);
        }
        if (options.address_space_limit > 0) {
            const rlimit lim{static_cast<rlim_t>(options.address_space_limit),
                             static_cast<rlim_t>(options.address_space_limit)};
            setrlimit(RLIMIT_AS, &lim);
        }
        execv(exe.c_str(), args.data());
        _exit(127);
    }
    if (options.stdin_bytes) {
        close(pipe_fds[0]);
        write_all_fd(pipe_fds[1], *options.stdin_bytes);
        close(pipe_fds[1]);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    RunResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    return r;
}

RunResult run_on(const std::string& exe, const std::string& dir, const std::string& archive_path) {
    RunOptions o;
    o.cwd = dir;
    return run_program(exe, {exe, archive_path}, o);
}

std::map<std::string, Bytes> list_files(const std::string& dir, const std::string& skip) {
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == skip) {
            continue;
        }
        if (e.is_symlink() || !e.is_regular_file()) {
            files[name] = to_bytes("<not a file>");
        } else {
            files[name] = read_file(e.path().string());
        }
    }
    return files;
}

RunResult capture_in_process(const std::string& cwd, const std::function<int()>& fn) {
    ScratchDir capture;
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    const int out = open(capture.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(capture.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    const fs::path here = fs::current_path();
    fs::current_path(cwd);
    RunResult r;
    r.status = fn();
    fs::current_path(here);
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    r.out = slurp(capture.file("out"));
    r.err = slurp(capture.file("err"));
    return r;
}

RunResult with_fifo_writer(const std::string& path, const Bytes& data,
                           const std::function<RunResult()>& fn) {
    if (mkfifo(path.c_str(), 0600) != 0) {
        return {};
    }
    std::thread writer([&] {
        const int fd = open(path.c_str(), O_WRONLY);  // waits for the reader
        if (fd >= 0) {
            write_all_fd(fd, data);
            close(fd);
        }
    });
    RunResult r = fn();
    // A program that never opened the FIFO would leave the writer waiting.
    const int unblock = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) {
        close(unblock);
    }
    return r;
}

std::string hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (uint8_t c : b) {
        (void)std::snprintf(buf, sizeof buf, "%02x ", c);
        s += buf;
    }
    return s;
}
