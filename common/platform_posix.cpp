#include "platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        close(fd);
        return a;
    }
    a.fd = fd;
    a.identity = identity_of(st);
    a.seekable = (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) && lseek(fd, 0, SEEK_CUR) == 0;
    return a;
}

void platform_prepare_process() {
    (void)std::signal(SIGXFSZ, SIG_IGN);
}

int platform_create_member(const char* name, const FileIdentity& archive) {
    // A new file: O_EXCL refuses anything already there, a symbolic link
    // included (even a dangling one), so nothing is followed.
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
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
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool platform_seek(int fd, int64_t offset) {
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool platform_close(int fd) {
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
};

SplicePipe g_pipe;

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
