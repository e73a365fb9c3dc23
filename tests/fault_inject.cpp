// Faults and races the test suite cannot make otherwise, injected into a
// program by LD_PRELOAD and switched on by its environment:
//   FAULT_FSYNC_FAILS=1   every fsync fails with EIO
//   FAULT_NO_TMPFILE=1    open and openat refuse O_TMPFILE (EOPNOTSUPP), as
//                         a file system without unnamed files does
//   FAULT_SLOW_MKDIR=1    mkdir and mkdirat wait 20 ms after making a
//                         folder, so that a swap of it can fall before
//                         the program enters it
//   FAULT_DIR_FSYNC_LOG=FILE  each fsync of a directory appends its path,
//                         a line, to FILE
//   FAULT_SWAP_NAME=NAME, FAULT_SWAP_TARGET=PATH  the first look at NAME
//                         that does not follow links (fstatat) is followed
//                         at once by NAME replaced with a link to PATH: a
//                         race won between the look and the open
//   FAULT_SIGNAL_AFTER_LINK=N  a linkat that makes a dot name (a short
//                         temporary name) raises signal N once it is made
// Both open and open64 (openat and openat64, fstatat and fstatat64) are
// defined here: the header must not rename one into the other.
#undef _FILE_OFFSET_BITS
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool enabled(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] == '1';
}

using OpenFn = int (*)(const char*, int, ...);

int forward_open(const char* symbol, const char* path, int flags, mode_t mode) {
#if defined(O_TMPFILE)
    if ((flags & O_TMPFILE) == O_TMPFILE && enabled("FAULT_NO_TMPFILE")) {
        errno = EOPNOTSUPP;
        return -1;
    }
#endif
    const auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, symbol));
    return real(path, flags, mode);
}

using OpenatFn = int (*)(int, const char*, int, ...);

int forward_openat(const char* symbol, int dir, const char* path, int flags, mode_t mode) {
#if defined(O_TMPFILE)
    if ((flags & O_TMPFILE) == O_TMPFILE && enabled("FAULT_NO_TMPFILE")) {
        errno = EOPNOTSUPP;
        return -1;
    }
#endif
    const auto real = reinterpret_cast<OpenatFn>(dlsym(RTLD_NEXT, symbol));
    return real(dir, path, flags, mode);
}

mode_t mode_argument(int flags, va_list ap) {
#if defined(O_TMPFILE)
    const bool wants_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
#else
    const bool wants_mode = (flags & O_CREAT) != 0;
#endif
    return wants_mode ? static_cast<mode_t>(va_arg(ap, unsigned)) : 0;
}

}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_argument(flags, ap);
    va_end(ap);
    return forward_open("open", path, flags, mode);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_argument(flags, ap);
    va_end(ap);
    return forward_open("open64", path, flags, mode);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_argument(flags, ap);
    va_end(ap);
    return forward_openat("openat", dir, path, flags, mode);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int openat64(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = mode_argument(flags, ap);
    va_end(ap);
    return forward_openat("openat64", dir, path, flags, mode);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int mkdir(const char* path, mode_t mode) {
    using MkdirFn = int (*)(const char*, mode_t);
    const int r = reinterpret_cast<MkdirFn>(dlsym(RTLD_NEXT, "mkdir"))(path, mode);
    if (r == 0 && enabled("FAULT_SLOW_MKDIR")) {
        (void)usleep(20000);
    }
    return r;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int mkdirat(int dir, const char* path, mode_t mode) {
    using MkdiratFn = int (*)(int, const char*, mode_t);
    const int r = reinterpret_cast<MkdiratFn>(dlsym(RTLD_NEXT, "mkdirat"))(dir, path, mode);
    if (r == 0 && enabled("FAULT_SLOW_MKDIR")) {
        (void)usleep(20000);
    }
    return r;
}

namespace {

// Appends the path of the directory `fd` to the log, if one is asked for.
void log_directory_sync(int fd) {
    const char* log = std::getenv("FAULT_DIR_FSYNC_LOG");
    struct stat st {};
    if (log == nullptr || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return;
    }
    char link[64];
    (void)std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char line[PATH_MAX + 1];
    const ssize_t n = readlink(link, line, PATH_MAX);
    if (n < 0) {
        return;
    }
    line[n] = '\n';
    const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out >= 0) {
        (void)write(out, line, static_cast<size_t>(n) + 1);
        (void)close(out);
    }
}

// After a look at `path` that does not follow links: the swap, once.
void swap_after_look(int dirfd, const char* path, int flags) {
    static bool swapped = false;
    const char* name = std::getenv("FAULT_SWAP_NAME");
    const char* target = std::getenv("FAULT_SWAP_TARGET");
    if (swapped || name == nullptr || target == nullptr || (flags & AT_SYMLINK_NOFOLLOW) == 0 ||
        std::strcmp(path, name) != 0) {
        return;
    }
    swapped = true;
    (void)unlinkat(dirfd, path, 0);
    (void)symlinkat(target, dirfd, path);
}

}  // namespace

extern "C" int fsync(int fd) {
    if (enabled("FAULT_FSYNC_FAILS")) {
        errno = EIO;
        return -1;
    }
    using FsyncFn = int (*)(int);
    const int r = reinterpret_cast<FsyncFn>(dlsym(RTLD_NEXT, "fsync"))(fd);
    if (r == 0) {
        log_directory_sync(fd);
    }
    return r;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    using FstatatFn = int (*)(int, const char*, struct stat*, int);
    const int r = reinterpret_cast<FstatatFn>(dlsym(RTLD_NEXT, "fstatat"))(dirfd, path, st, flags);
    if (r == 0) {
        swap_after_look(dirfd, path, flags);
    }
    return r;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    using FstatatFn = int (*)(int, const char*, struct stat64*, int);
    const int r =
        reinterpret_cast<FstatatFn>(dlsym(RTLD_NEXT, "fstatat64"))(dirfd, path, st, flags);
    if (r == 0) {
        swap_after_look(dirfd, path, flags);
    }
    return r;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    using LinkatFn = int (*)(int, const char*, int, const char*, int);
    const int r = reinterpret_cast<LinkatFn>(dlsym(RTLD_NEXT, "linkat"))(from_dir, from, to_dir,
                                                                         to, flags);
    const char* sig = std::getenv("FAULT_SIGNAL_AFTER_LINK");
    const char* slash = std::strrchr(to, '/');
    const char* base = slash == nullptr ? to : slash + 1;
    if (r == 0 && sig != nullptr && base[0] == '.') {
        (void)raise(static_cast<int>(std::strtol(sig, nullptr, 10)));
    }
    return r;
}
