#include "system/platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.known = true;
    return id;
}

}  // namespace

OpenedArchive platform_open_archive(const char* path) {
    OpenedArchive a;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return a;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;  // the reason said
        close(fd);
        errno = error;
        return a;
    }
    a.fd = fd;
    a.identity = identity_of(st);
    a.seekable = (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) && lseek(fd, 0, SEEK_CUR) == 0;
    return a;
}

namespace {

// A descriptor that is open but takes no write: the null device read-only,
// or where there is none (a bare chroot), the root folder, which takes no
// read either.
int unwritable_descriptor() {
    const int fd = open("/dev/null", O_RDONLY);
    return fd >= 0 ? fd : open("/", O_RDONLY | O_DIRECTORY);
}

}  // namespace

bool platform_prepare_process() {
    // In order, so that each open takes the lowest missing descriptor.
    for (int stream = 0; stream <= 2; ++stream) {
        if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        const int fd = unwritable_descriptor();
        if (fd < 0) {
            return false;
        }
        if (fd != stream) {
            const bool placed = dup2(fd, stream) == stream;
            close(fd);
            if (!placed) {
                return false;
            }
        }
    }
    (void)std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

bool platform_stderr_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}

bool platform_stdout_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

void platform_stdout_binary() {
    // Bytes are bytes here.
}

OpenedArchive platform_standard_input() {
    OpenedArchive a;
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0 || S_ISDIR(st.st_mode)) {
        return a;
    }
    a.fd = STDIN_FILENO;
    a.identity = identity_of(st);
    a.seekable =
        (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) && lseek(STDIN_FILENO, 0, SEEK_CUR) == 0;
    return a;
}

int64_t platform_file_size(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

FolderHandle::~FolderHandle() {
    if (handle >= 0) {
        (void)close(static_cast<int>(handle));
    }
}

namespace {

// Only a handle to make names in: no right to read the folder is needed,
// as none was to enter it.
#if defined(O_PATH)
constexpr int FOLDER_OPEN = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FOLDER_OPEN = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Makes `name` in `at` where missing and enters it without following a
// link: a link swapped in after the mkdirat is refused, not entered.
int make_and_enter(int at, const char* name) {
    if (mkdirat(at, name, 0777) != 0 && errno != EEXIST) {
        return -1;
    }
    const int fd = openat(at, name, FOLDER_OPEN | O_NOFOLLOW);
    if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
        struct stat st {};
        const int error = errno;
        errno = fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? ELOOP
                                                                                      : error;
    }
    return fd;
}

}  // namespace

bool platform_open_folder(const char* path, FolderHandle& folder) {
    folder.path = path;
    const std::string p = *path == '\0' ? "." : path;
    int fd = open(p.c_str(), FOLDER_OPEN);
    if (fd < 0 && errno == ENOENT) {
        // The longest part that exists is entered by its path, as a folder
        // that exists is; the rest is made one component at a time, each
        // from the handle of the one before, and once one is made, what
        // follows is ours and never a link.
        size_t start = p.size();
        while (fd < 0 && errno == ENOENT) {
            const size_t slash = start == 0 ? std::string::npos : p.rfind('/', start - 1);
            if (slash == std::string::npos) {
                start = 0;
                fd = open(".", FOLDER_OPEN);
                break;
            }
            start = slash;
            fd = open(slash == 0 ? "/" : p.substr(0, slash).c_str(), FOLDER_OPEN);
        }
        bool made = false;
        while (fd >= 0 && start < p.size()) {
            size_t end = p.find('/', start);
            end = end == std::string::npos ? p.size() : end;
            const std::string part = p.substr(start, end - start);
            start = end + 1;
            if (part.empty()) {
                continue;
            }
            int next = made ? -1 : openat(fd, part.c_str(), FOLDER_OPEN);
            if (next < 0 && (made || errno == ENOENT)) {
                made = true;
                next = make_and_enter(fd, part.c_str());
            }
            const int error = errno;
            (void)close(fd);
            fd = next;
            errno = error;
        }
    }
    if (fd < 0) {
        return false;
    }
    folder.handle = fd;
    return true;
}

bool platform_open_subfolder(const FolderHandle& parent, const char* name, FolderHandle& folder) {
    const int fd = make_and_enter(static_cast<int>(parent.handle), name);
    if (fd < 0) {
        return false;
    }
    folder.handle = fd;
    return true;
}

int platform_create_member(const char* name, const FileIdentity& archive, bool keep_existing) {
    // A new file: O_EXCL refuses anything already there, a symbolic link
    // included (even a dangling one), so nothing is followed.
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST || keep_existing) {
        return fd;
    }
    // Something of that name exists. Look first, so that a device or FIFO is
    // never opened at all (opening one can have effects of its own, or wait).
    struct stat st {};
    if (fstatat(AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    // The name may have been replaced since the look: O_NOFOLLOW refuses a
    // link, O_NONBLOCK keeps a FIFO from waiting, and the fstat of what was
    // opened decides before anything is truncated.
    fd = open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || same_file(identity_of(st), archive)) {
        close(fd);
        return -1;
    }
    if (st.st_nlink > 1) {
        // A file with other names (a hard link, perhaps to a file outside
        // this folder): truncating it would change them all. This name
        // alone is removed and made anew, as for a new file.
        close(fd);
        if (unlink(name) != 0) {
            return -1;
        }
        return open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

long platform_read(int fd, uint8_t* buf, size_t len) {
    for (;;) {
        const ssize_t n = read(fd, buf, len);
        if (n >= 0 || errno != EINTR) {
            return static_cast<long>(n);
        }
    }
}

bool platform_write_all(int fd, const uint8_t* buf, size_t len) {
    while (len > 0) {
        const ssize_t n = write(fd, buf, len);
        if (n > 0) {
            buf += n;
            len -= static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            errno = n == 0 ? EIO : errno;  // a write of nothing leaves no error of its own
            return false;
        }
    }
    return true;
}

bool platform_seek(int fd, int64_t offset) {
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool platform_close(int fd) noexcept {
    // POSIX leaves the descriptor state unspecified after EINTR; Linux has
    // closed it, so it must not be closed again.
    return close(fd) == 0;
}

#if defined(__linux__)
namespace {

// Stored bytes move file -> pipe -> file by splice: the page cache pages are
// passed by reference into the pipe and copied once into the member file.
// Measured (bench/run copy) faster than copy_file_range from the members'
// unaligned offsets and than read/write, but only with a pipe of 1 MiB; with
// the default 64 KiB it is the slowest way, so then it is not used.
constexpr int SPLICE_PIPE_SIZE = 1 << 20;

struct SplicePipe {
    int read_end = -1;
    int write_end = -1;
    bool tried = false;
    SplicePipe() = default;
    SplicePipe(const SplicePipe&) = delete;
    SplicePipe& operator=(const SplicePipe&) = delete;
    ~SplicePipe() {
        if (read_end >= 0) {
            close(read_end);
            close(write_end);
        }
    }
};

// One pipe a thread: two threads copying at once (two handles of the
// library) would otherwise take each other's bytes out of one pipe.
thread_local SplicePipe g_pipe;

bool splice_pipe_ready() {
    if (!g_pipe.tried) {
        g_pipe.tried = true;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            if (fcntl(fds[1], F_SETPIPE_SZ, SPLICE_PIPE_SIZE) >= SPLICE_PIPE_SIZE) {
                g_pipe.read_end = fds[0];
                g_pipe.write_end = fds[1];
            } else {
                close(fds[0]);
                close(fds[1]);
            }
        }
    }
    return g_pipe.read_end >= 0;
}

void give_up_splicing() {
    close(g_pipe.read_end);
    close(g_pipe.write_end);
    g_pipe.read_end = -1;
    g_pipe.write_end = -1;
}

// Writes out what is left in the pipe through user space, so that no byte
// that left the archive is lost where splicing into the file stopped.
bool drain_pipe(int out_fd, size_t left) {
    uint8_t buf[16384];
    while (left > 0) {
        const long n = platform_read(g_pipe.read_end, buf, left < sizeof buf ? left : sizeof buf);
        if (n <= 0 || !platform_write_all(out_fd, buf, static_cast<size_t>(n))) {
            return false;
        }
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace
#endif

long platform_copy_range(int in_fd, int out_fd, size_t len) {
#if defined(__linux__)
    if (!splice_pipe_ready()) {
        return 0;
    }
    const size_t want = len < static_cast<size_t>(SPLICE_PIPE_SIZE) ? len : SPLICE_PIPE_SIZE;
    ssize_t in = -1;
    do {
        in = splice(in_fd, nullptr, g_pipe.write_end, nullptr, want, SPLICE_F_MOVE);
    } while (in < 0 && errno == EINTR);
    if (in <= 0) {
        return 0;  // the end, or refused: the caller reads instead
    }
    size_t moved = 0;
    while (moved < static_cast<size_t>(in)) {
        const ssize_t n = splice(g_pipe.read_end, nullptr, out_fd, nullptr,
                                 static_cast<size_t>(in) - moved, SPLICE_F_MOVE);
        if (n > 0) {
            moved += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (moved < static_cast<size_t>(in)) {
        // A write error, or a file that takes no splice: the plain write
        // tells which. Either way this run splices no more.
        const bool drained = drain_pipe(out_fd, static_cast<size_t>(in) - moved);
        give_up_splicing();
        if (!drained) {
            return -1;
        }
    }
    return static_cast<long>(in);
#else
    (void)in_fd;
    (void)out_fd;
    (void)len;
    return 0;
#endif
}

long platform_copy_file_range(int in_fd, int64_t offset, int out_fd, size_t len) {
#if defined(__linux__)
    auto in_offset = static_cast<off_t>(offset);
    for (;;) {
        const ssize_t n = copy_file_range(in_fd, &in_offset, out_fd, nullptr, len, 0);
        if (n >= 0) {
            return static_cast<long>(n);
        }
        if (errno != EINTR) {
            return 0;  // not here (EXDEV, ENOSYS, EOPNOTSUPP) or a failure: user space tells
        }
    }
#else
    (void)in_fd;
    (void)offset;
    (void)out_fd;
    (void)len;
    return 0;
#endif
}

namespace {

int64_t nanoseconds(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
}

FileStamp stamp_of(const struct stat& st) {
#if defined(__APPLE__)
    return {nanoseconds(st.st_mtimespec), nanoseconds(st.st_ctimespec)};
#else
    return {nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
#endif
}

// The one name an interrupting signal must remove: written in full before
// `g_cleanup_set` is raised, so the handler never sees half a path.
char g_cleanup_path[PATH_MAX + 1];
volatile sig_atomic_t g_cleanup_folder = AT_FDCWD;  // what the path is relative to
volatile sig_atomic_t g_cleanup_set = 0;

void remember_for_cleanup(const std::string& path, int folder = AT_FDCWD) {
    g_cleanup_set = 0;
    g_cleanup_folder = folder;
    if (path.size() < sizeof g_cleanup_path) {
        std::memcpy(g_cleanup_path, path.c_str(), path.size() + 1);
        g_cleanup_set = 1;
    }
}

void forget_cleanup() {
    g_cleanup_set = 0;
}

// What a signal writes before the end, and where: each set and read whole,
// lock-free, so that a handler never sees half of it.
std::atomic<const char*> g_last_words{nullptr};
std::atomic<int> g_last_words_fd{-1};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void remove_output_and_die(int sig) {
    if (g_cleanup_set != 0) {
        (void)unlinkat(g_cleanup_folder, g_cleanup_path, 0);
    }
    const char* words = g_last_words.load();
    if (words != nullptr) {
        (void)!write(g_last_words_fd.load(), words, std::strlen(words));
    }
    // The signal's own action ends the process, with the status a shell
    // reports as 128 + sig.
    (void)signal(sig, SIG_DFL);
    (void)raise(sig);
}

// The signals whose default action ends the process, which would end a run
// with a temporary name left behind: all but SIGKILL, which no handler
// sees, and the faults of the program itself (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE), left to their default action and to the sanitizers. SIGXFSZ is
// among them, but platform_prepare_process ignores it (a file-size limit is
// a write failure), and an ignored signal stays ignored.
constexpr int HANDLED_SIGNALS[] = {
    SIGINT,  SIGTERM, SIGHUP,    SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGABRT, SIGTRAP, SIGSYS,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGEMT)
    SIGEMT,
#endif
#if defined(SIGLOST)
    SIGLOST,
#endif
};

// The handled signals, the real-time ones among them where there are any
// (their default action ends the process too).
sigset_t handled_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : HANDLED_SIGNALS) {
        sigaddset(&set, sig);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        sigaddset(&set, sig);
    }
#endif
    return set;
}

// The signals of `set` wait while held, and are taken on release: a name
// that must not be left is made and recorded, or renamed and forgotten,
// with no handler running between two of those steps. errno is kept
// across the release.
class SignalsHeld {
public:
    explicit SignalsHeld(const sigset_t& set) { (void)sigprocmask(SIG_BLOCK, &set, &before_); }
    ~SignalsHeld() {
        const int error = errno;
        (void)sigprocmask(SIG_SETMASK, &before_, nullptr);
        errno = error;
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_{};
};

// Every signal that can be held.
sigset_t every_signal() {
    sigset_t all;
    sigfillset(&all);
    return all;
}

#if defined(O_TMPFILE)
// Whether an unnamed file can be named at the end: linkat goes through
// /proc, without which it is not made unnamed.
bool unnamed_files_nameable() {
    static const bool proc = access("/proc/self/fd", X_OK) == 0;
    return proc;
}
#endif

// A short name beside the final one, ".PROGRAM-" and six characters,
// whatever the final name's length, so a name of 255 bytes can still be
// replaced.
std::string temporary_stem(const OutputFile& f) {
    return f.folder + "/." + f.program + "-";
}

// The permissions a replaced archive keeps: owner and group where allowed,
// the permission bits without setuid, setgid or sticky.
bool set_owner_and_mode(int fd, const InputLook* existing) {
    mode_t mode = 0;
    if (existing != nullptr) {
        if (fchown(fd, static_cast<uid_t>(existing->owner), static_cast<gid_t>(existing->group)) !=
            0) {
            // Not allowed to give it away: the group alone may still be ours
            // to set, and where it is not, the file keeps the group it has.
            const bool group_set =
                fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(existing->group)) == 0;
            (void)group_set;
        }
        mode = static_cast<mode_t>(existing->mode) & 0777;
    } else {
        const mode_t mask = umask(0);
        (void)umask(mask);
        mode = 0666 & ~mask;
    }
    return fchmod(fd, mode) == 0;
}

void sync_folder(const std::string& folder) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)fsync(dir);  // some file systems refuse it; the name stands
        close(dir);
    }
}

// The folder that an output's names are relative to.
int names_folder(const OutputFile& f) {
    return f.folder_handle >= 0 ? static_cast<int>(f.folder_handle) : AT_FDCWD;
}

// Links the unnamed file `f` under `path`; false (errno set) if it cannot.
bool link_unnamed(const OutputFile& f, const std::string& path) {
    char proc[64];
    (void)std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", f.fd);
    return linkat(AT_FDCWD, proc, names_folder(f), path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Six hex digits that differ between processes and attempts: the name
// only has to be free, which linkat itself checks.
unsigned temporary_suffix(unsigned attempt) {
    struct timespec now {};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    const auto mixed = static_cast<unsigned>(getpid()) * 2654435761u ^
                       static_cast<unsigned>(now.tv_nsec) ^ attempt * 40503u;
    return mixed & 0xffffffu;
}

// The temporary name for an unnamed file that must replace an existing one
// (link cannot replace): made unique by retrying.
bool link_under_temporary_name(OutputFile& f) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        (void)std::snprintf(suffix, sizeof suffix, "%06x", temporary_suffix(attempt));
        f.name = temporary_stem(f) + suffix;
        remember_for_cleanup(f.name, names_folder(f));
        if (link_unnamed(f, f.name)) {
            return true;
        }
        forget_cleanup();
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// Removes the output on a failing path; the failure's errno stays.
bool discard_keeping_errno(OutputFile& f) {
    const int error = errno;
    platform_discard_output(f);
    errno = error;
    return false;
}

std::string folder_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        return ".";
    }
    if (slash == path) {
        return "/";
    }
    return std::string(path, static_cast<size_t>(slash - path));
}

}  // namespace

InputLook platform_look(const char* path, bool follow_links) {
    InputLook look;
    struct stat st {};
    const int r = follow_links ? stat(path, &st) : lstat(path, &st);
    if (r != 0) {
        look.error = errno;
        return look;
    }
    look.kind = S_ISREG(st.st_mode) ? InputKind::REGULAR : InputKind::OTHER;
    look.size = static_cast<int64_t>(st.st_size);
    look.identity = identity_of(st);
    look.stamp = stamp_of(st);
    look.owner = static_cast<uint32_t>(st.st_uid);
    look.group = static_cast<uint32_t>(st.st_gid);
    look.mode = static_cast<uint32_t>(st.st_mode & 07777);
    return look;
}

bool platform_unchanged(int fd, const InputLook& look) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    const FileStamp now = stamp_of(st);
    return same_file(identity_of(st), look.identity) &&
           static_cast<int64_t>(st.st_size) == look.size &&
           now.modified == look.stamp.modified && now.changed == look.stamp.changed;
}

LinkEnd platform_resolve_link(const char* path, std::string& target) {
    struct stat st {};
    if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) {
        return LinkEnd::NOT_A_LINK;
    }
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
        return LinkEnd::BROKEN;
    }
    target = resolved;
    std::free(resolved);
    return LinkEnd::RESOLVED;
}

int platform_open_input(const char* path, bool follow_links, const InputLook& expected) {
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
    const int fd = open(path, flags);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !same_file(identity_of(st), expected.identity)) {
        close(fd);
        return INPUT_REPLACED;  // not what was looked at: replaced in the meantime
    }
    return fd;
}

long platform_read_at(int fd, int64_t offset, uint8_t* buf, size_t len) {
    for (;;) {
        const ssize_t n = pread(fd, buf, len, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) {
            return static_cast<long>(n);
        }
    }
}

bool platform_write_at(int fd, int64_t offset, const uint8_t* buf, size_t len) {
    while (len > 0) {
        const ssize_t n = pwrite(fd, buf, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            errno = EIO;
        }
        if (n <= 0) {
            return false;
        }
        buf += n;
        len -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

void platform_remove_output_on_signals() {
    struct sigaction sa {};
    sa.sa_handler = remove_output_and_die;
    // One handler at a time: a second signal waits until the first has
    // removed the name and ended the process.
    sa.sa_mask = handled_signals();
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&sa.sa_mask, sig) != 1) {
            continue;
        }
        struct sigaction old {};
        // A signal ignored by whoever started us (or by us: SIGXFSZ) stays
        // ignored, and one a runtime already handles (a profiler's SIGPROF)
        // keeps its handler.
        if (sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
            old.sa_handler == SIG_DFL) {
            (void)sigaction(sig, &sa, nullptr);
        }
    }
}

void platform_write_on_signals(int fd, const char* text) {
    g_last_words_fd.store(fd);
    g_last_words.store(text);
}

bool platform_create_output(const char* final_path, const char* program,
                            const InputLook* existing, OutputFile& f) {
    f = OutputFile{};
    f.folder = folder_of(final_path);
    f.program = program;
#if defined(O_TMPFILE)
    if (unnamed_files_nameable()) {
        f.fd = open(f.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    }
#endif
    if (f.fd < 0) {
        // No unnamed files here (another system, a file system without
        // them): a short dot name, removed on a signal.
        {
            const SignalsHeld held(handled_signals());
            f.name = temporary_stem(f) + "XXXXXX";
            f.fd = mkostemp(f.name.data(), O_CLOEXEC);
            if (f.fd >= 0) {
                remember_for_cleanup(f.name);
            }
        }
        if (f.fd < 0) {
            f.name.clear();
            return false;
        }
    }
    if (!set_owner_and_mode(f.fd, existing)) {
        return discard_keeping_errno(f);
    }
    return true;
}

bool platform_sync(int fd) {
    return fsync(fd) == 0;
}

bool platform_publish_output(OutputFile& f, const char* final_path) {
    // From the short name's link (or a named file's close) to the rename
    // over ARCHIVE and the name forgotten, every catchable signal waits:
    // one taken between would leave the short name (were it not handled)
    // or, handled, remove a name that another run may have taken since.
    // Only SIGKILL, a crash or a power loss in this window leave the
    // short name, a whole archive, beside ARCHIVE.
    const SignalsHeld held(every_signal());
    if (f.name.empty()) {
        // Unnamed: linked straight to a final name that is free (a new
        // archive), else under a short name that the rename then moves.
        bool direct = link_unnamed(f, final_path);
        if (!direct && (errno != EEXIST || !link_under_temporary_name(f))) {
            return discard_keeping_errno(f);
        }
        if (!platform_close(f.fd)) {
            const int error = errno;
            f.fd = -1;
            (void)unlink(direct ? final_path : f.name.c_str());
            forget_cleanup();
            f.name.clear();
            errno = error;
            return false;
        }
        f.fd = -1;
        if (direct) {
            sync_folder(f.folder);
            return true;
        }
    } else {
        const bool closed = platform_close(f.fd);
        f.fd = -1;
        if (!closed) {
            return discard_keeping_errno(f);
        }
    }
    if (rename(f.name.c_str(), final_path) != 0) {
        return discard_keeping_errno(f);
    }
    forget_cleanup();
    f.name.clear();
    sync_folder(f.folder);
    return true;
}

void platform_discard_output(OutputFile& f) {
    const int fd = std::exchange(f.fd, -1);
    if (fd >= 0) {
        (void)platform_close(fd);
    }
    if (f.name.empty()) {
        return;  // unnamed: gone with its descriptor
    }
    (void)unlinkat(names_folder(f), f.name.c_str(), 0);
    forget_cleanup();
    f.name.clear();
}

namespace {

// Whether a member file may be given `name`: nothing stands there, or
// (without `keep_existing`) a regular file that is not the archive. False,
// errno EEXIST, for anything else.
bool name_may_take(OutputFile& f, const char* name, const FileIdentity& archive,
                   bool keep_existing) {
    struct stat st {};
    f.replaces = false;
    if (fstatat(names_folder(f), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (keep_existing || !S_ISREG(st.st_mode) || same_file(identity_of(st), archive)) {
        errno = EEXIST;
        return false;
    }
    f.replaces = true;
    return true;
}

// The mode of a new file, 0666 less the umask, which mdtprs never changes.
mode_t new_file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        (void)umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Where no unnamed file can be made: a short dot name in the member's
// folder, the handled signals held while it is made and recorded.
bool make_named_temporary(OutputFile& f) {
    const SignalsHeld held(handled_signals());
    for (unsigned attempt = 0; attempt < 100 && f.fd < 0; ++attempt) {
        char suffix[16];
        (void)std::snprintf(suffix, sizeof suffix, "%06x", temporary_suffix(attempt));
        f.name = temporary_stem(f) + suffix;
        remember_for_cleanup(f.name, names_folder(f));
        f.fd = openat(names_folder(f), f.name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (f.fd < 0) {
            forget_cleanup();
            if (errno != EEXIST) {
                break;
            }
        }
    }
    if (f.fd < 0) {
        f.name.clear();
        return false;
    }
    return true;
}

}  // namespace

bool platform_create_member_at(const FolderHandle& folder, const char* name,
                               const FileIdentity& archive, bool keep_existing, OutputFile& f) {
    f = OutputFile{};
    f.folder = ".";
    f.program = "mdtprs";
    f.folder_handle = folder.handle;
    if (!name_may_take(f, name, archive, keep_existing)) {
        return false;
    }
#if defined(O_TMPFILE)
    if (unnamed_files_nameable()) {
        f.fd = openat(names_folder(f), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // The mode a new file gets, whether or not this kernel gives an
        // unnamed file the umask.
        if (f.fd >= 0 && fchmod(f.fd, new_file_mode()) != 0) {
            return discard_keeping_errno(f);
        }
    }
#endif
    return f.fd >= 0 || make_named_temporary(f);
}

bool platform_publish_member(OutputFile& f, const char* name, const FileIdentity& archive,
                             bool keep_existing) {
    const int at = names_folder(f);
    if (f.name.empty()) {
        // Unnamed: linked straight to a free name, else (a file to replace)
        // under a short name that the rename then moves.
        if (!f.replaces && link_unnamed(f, name)) {
            const bool closed = platform_close(std::exchange(f.fd, -1));
            if (!closed) {
                const int error = errno;
                (void)unlinkat(at, name, 0);
                errno = error;
            }
            return closed;
        }
        if ((!f.replaces && errno != EEXIST) || !name_may_take(f, name, archive, keep_existing) ||
            !link_under_temporary_name(f)) {
            return discard_keeping_errno(f);
        }
    }
    if (!platform_close(std::exchange(f.fd, -1))) {
        return discard_keeping_errno(f);
    }
    if (keep_existing) {
        // A link never replaces: a name taken since the look stays taken.
        if (linkat(at, f.name.c_str(), at, name, 0) != 0) {
            return discard_keeping_errno(f);
        }
        platform_discard_output(f);
        return true;
    }
    if (!name_may_take(f, name, archive, false) || renameat(at, f.name.c_str(), at, name) != 0) {
        return discard_keeping_errno(f);
    }
    forget_cleanup();
    f.name.clear();
    return true;
}

bool platform_list_folder(const char* dir, void (*visit)(void*, const char*), void* context) {
    DIR* d = opendir(dir);
    if (d == nullptr) {
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* e = readdir(d);
        if (e == nullptr) {
            break;
        }
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            visit(context, e->d_name);
        }
    }
    const int error = errno;
    closedir(d);
    errno = error;
    return error == 0;
}

const char* platform_error_text(int error) {
    return std::strerror(error);
}

char** platform_utf8_arguments(int /*argc*/, char** argv) {
    return argv;
}

std::string platform_join_path(const std::string& dir, const std::string& name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

const char* platform_last_component(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

bool platform_member_name(const char* component, std::string& name) {
    name = component;
    return true;
}

bool platform_component_of(const std::string& name, std::string& component) {
    component = name;
    return true;
}

std::string platform_name_key(const std::string& component) {
    return component;
}

bool platform_device_name(const uint8_t* /*name*/, size_t /*len*/) {
    return false;
}
