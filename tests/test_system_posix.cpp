// The POSIX side of the test support: scratch directories, running a
// program with fork and exec, and the fixtures only POSIX systems give.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/test_support.h"

namespace fs = std::filesystem;


const bool POSIX_FIXTURES = true;

namespace {

// Writes that hit a reader who has gone must fail with EPIPE, not kill us.
const bool g_sigpipe_ignored = [] {
    (void)std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// Everything a descriptor gives until its end.
std::string drain(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return got;
        }
        got.append(buf, static_cast<size_t>(n));
    }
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

fs::path native_path(const std::string& bytes) {
    return fs::path(bytes);
}

std::string name_bytes(const fs::path& name) {
    return name.string();
}

bool make_symlink(const std::string& target, const std::string& link) {
    return symlink(target.c_str(), link.c_str()) == 0;
}

bool make_hard_link(const std::string& target, const std::string& link) {
    return ::link(target.c_str(), link.c_str()) == 0;
}

bool make_fifo(const std::string& path) {
    return mkfifo(path.c_str(), 0600) == 0;
}

bool make_null_device(const std::string& path) {
    return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

bool write_sparse_file(const std::string& path,
                       const std::vector<std::pair<int64_t, Bytes>>& pieces, int64_t& allocated) {
    static_assert(sizeof(off_t) == 8, "tests need 64-bit file offsets");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (const auto& [offset, bytes] : pieces) {
        ok = ok && pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                       static_cast<ssize_t>(bytes.size());
    }
    struct stat st {};
    ok = ok && fstat(fd, &st) == 0;
    allocated = static_cast<int64_t>(st.st_blocks) * 512;
    return close(fd) == 0 && ok;
}

bool have_dev_full() {
    return access("/dev/full", W_OK) == 0;
}

ScratchDir::ScratchDir() {
    (void)g_sigpipe_ignored;
    std::string pattern = (fs::temp_directory_path() / "unpack-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = pattern;
}

RunResult run_program(const std::string& exe, const std::vector<std::string>& argv,
                      const RunOptions& options) {
    ScratchDir capture;
    const std::string out_path = capture.file("out");
    const std::string err_path = capture.file("err");
    const bool through_pipes = options.file_size_limit >= 0;
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if ((options.stdin_bytes && pipe(in_pipe) != 0) ||
        (through_pipes && (pipe(out_pipe) != 0 || pipe(err_pipe) != 0))) {
        return {};
    }
    // Under an emulator: EMULATOR... -0 ARGV0 EXE ARGS..., so that the
    // program still sees its own argv[0].
    std::vector<std::string> words;
    std::string program = exe;
    if (!test_emulator().empty() && !argv.empty()) {
        words = test_emulator();
        words.insert(words.end(), {"-0", argv[0], exe});
        words.insert(words.end(), argv.begin() + 1, argv.end());
        program = words[0];
    } else {
        words = argv;
    }
    std::vector<char*> args;
    args.reserve(words.size() + 1);
    for (const std::string& a : words) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            _exit(126);
        }
        const std::string& stdout_path = options.stdout_path.empty() ? out_path : options.stdout_path;
        const int out = through_pipes && options.stdout_path.empty()
                            ? out_pipe[1]
                            : open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = through_pipes ? err_pipe[1]
                                      : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        if (options.stdin_bytes) {
            dup2(in_pipe[0], 0);
        } else {
            const int null_in = open("/dev/null", O_RDONLY);
            dup2(null_in, 0);
        }
        for (const int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0],
                             err_pipe[1]}) {
            if (fd > 2) {
                close(fd);
            }
        }
        if (options.address_space_limit > 0) {
            const rlimit lim{static_cast<rlim_t>(options.address_space_limit),
                             static_cast<rlim_t>(options.address_space_limit)};
            setrlimit(RLIMIT_AS, &lim);
        }
        if (options.file_size_limit >= 0) {
            const rlimit lim{static_cast<rlim_t>(options.file_size_limit),
                             static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        // The program starts as from a shell: the default SIGPIPE action
        // (this process ignores it), and a time limit that survives exec.
        (void)std::signal(SIGPIPE, SIG_DFL);
        for (const std::string& setting : options.environment) {
            (void)putenv(const_cast<char*>(setting.c_str()));
        }
        alarm(options.time_limit_seconds);
        for (const int fd : options.closed_streams) {
            close(fd);
        }
        // The emulator is looked up on PATH, the programs are given by path.
        execvp(program.c_str(), args.data());
        _exit(127);
    }
    std::string out_text;
    std::string err_text;
    std::thread out_reader;
    std::thread err_reader;
    if (through_pipes) {
        close(out_pipe[1]);
        close(err_pipe[1]);
        out_reader = std::thread([&] { out_text = drain(out_pipe[0]); });
        err_reader = std::thread([&] { err_text = drain(err_pipe[0]); });
    }
    if (options.stdin_bytes) {
        close(in_pipe[0]);
        write_all_fd(in_pipe[1], *options.stdin_bytes);
        close(in_pipe[1]);
    }
    if (options.while_running) {
        options.while_running(static_cast<int>(pid));
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (through_pipes) {
        out_reader.join();
        err_reader.join();
        close(out_pipe[0]);
        close(err_pipe[0]);
        (void)write_file(out_path, Bytes(out_text.begin(), out_text.end()));
        (void)write_file(err_path, Bytes(err_text.begin(), err_text.end()));
    }
    RunResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    if (!std::filesystem::exists(out_path)) {
        (void)write_file(out_path, {});  // standard output went elsewhere
    }
    take_output(r, out_path, err_path);
    if (g_run_observer != nullptr) {
        g_run_observer(argv, r);
    }
    return r;
}

int redirect_stream(int stream, const std::string& file) {
    const int saved = dup(stream);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, stream);
    close(fd);
    return saved;
}

void restore_stream(int stream, int saved) {
    dup2(saved, stream);
    close(saved);
}

RunResult with_fifo_writer(const std::string& path, const Bytes& data,
                           const std::function<RunResult()>& fn) {
    if (mkfifo(path.c_str(), 0600) != 0) {
        return {};
    }
    // The writer is a process, not a thread: a fork while another thread
    // runs can hang the child under qemu-user, and the program is forked
    // while the writer waits.
    const pid_t writer = fork();
    if (writer == 0) {
        const int fd = open(path.c_str(), O_WRONLY);  // waits for the reader
        if (fd >= 0) {
            write_all_fd(fd, data);
            close(fd);
        }
        _exit(0);
    }
    RunResult r = fn();
    // A program that never opened the FIFO would leave the writer waiting;
    // once this reader has come and gone, its writes fail and it ends.
    const int unblock = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (unblock >= 0) {
        close(unblock);
    }
    int wstatus = 0;
    while (writer > 0 && waitpid(writer, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return r;
}

