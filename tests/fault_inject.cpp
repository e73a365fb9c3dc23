// Faults the test suite cannot make otherwise, injected into a packer by
// LD_PRELOAD and switched on by its environment:
//   FAULT_FSYNC_FAILS=1   every fsync fails with EIO
//   FAULT_NO_TMPFILE=1    open and openat refuse O_TMPFILE (EOPNOTSUPP), as
//                         a file system without unnamed files does
//   FAULT_SLOW_MKDIR=1    mkdir and mkdirat wait 20 ms after making a
//                         folder, so that a swap of it can fall before
//                         the program enters it
// Both open and open64 (openat and openat64) are defined here: the header
// must not rename one into the other.
#undef _FILE_OFFSET_BITS
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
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

extern "C" int fsync(int fd) {
    if (enabled("FAULT_FSYNC_FAILS")) {
        errno = EIO;
        return -1;
    }
    using FsyncFn = int (*)(int);
    return reinterpret_cast<FsyncFn>(dlsym(RTLD_NEXT, "fsync"))(fd);
}
