// Faults the test suite cannot make otherwise, injected into a packer by
// LD_PRELOAD and switched on by its environment:
//   FAULT_FSYNC_FAILS=1   every fsync fails with EIO
//   FAULT_NO_TMPFILE=1    open refuses O_TMPFILE (EOPNOTSUPP), as a file
//                         system without unnamed files does
//   FAULT_SIGNAL_AFTER_LINK=N  a linkat that makes a dot name (a short
//                         temporary name) raises signal N once it is made
// Both open and open64 are defined here: the header must not rename one
// into the other.
#undef _FILE_OFFSET_BITS
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>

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

extern "C" int fsync(int fd) {
    if (enabled("FAULT_FSYNC_FAILS")) {
        errno = EIO;
        return -1;
    }
    using FsyncFn = int (*)(int);
    return reinterpret_cast<FsyncFn>(dlsym(RTLD_NEXT, "fsync"))(fd);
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
