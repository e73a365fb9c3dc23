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

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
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
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || same_file(identity_of(st), archive) ||
        ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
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

long platform_copy_range(int in_fd, int out_fd, size_t len) {
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 27)
    for (;;) {
        const ssize_t n = copy_file_range(in_fd, nullptr, out_fd, nullptr, len, 0U);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 ? -1 : static_cast<long>(n);
    }
#else
    (void)in_fd;
    (void)out_fd;
    (void)len;
    return -1;
#endif
}
