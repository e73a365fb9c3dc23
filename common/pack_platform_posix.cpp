#include "pack_platform.h"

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
volatile sig_atomic_t g_cleanup_set = 0;

void remember_for_cleanup(const std::string& path) {
    g_cleanup_set = 0;
    if (path.size() < sizeof g_cleanup_path) {
        std::memcpy(g_cleanup_path, path.c_str(), path.size() + 1);
        g_cleanup_set = 1;
    }
}

void forget_cleanup() {
    g_cleanup_set = 0;
}

extern "C" void remove_output_and_die(int sig) {
    if (g_cleanup_set != 0) {
        (void)unlink(g_cleanup_path);
    }
    // The signal's own action ends the process, with the status a shell
    // reports as 128 + sig.
    (void)signal(sig, SIG_DFL);
    (void)raise(sig);
}

// The signals that would end a run with a temporary name left behind.
constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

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
            // Not allowed to give it away: the group alone may still be ours to set.
            (void)fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(existing->group));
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

// Links the unnamed file `fd` under `path`; false (errno set) if it cannot.
bool link_unnamed(int fd, const std::string& path) {
    char proc[64];
    (void)std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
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
        remember_for_cleanup(f.name);
        if (link_unnamed(f.fd, f.name)) {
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
    look.identity.device = static_cast<uint64_t>(st.st_dev);
    look.identity.inode = static_cast<uint64_t>(st.st_ino);
    look.identity.known = true;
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
    return static_cast<uint64_t>(st.st_dev) == look.identity.device &&
           static_cast<uint64_t>(st.st_ino) == look.identity.inode &&
           static_cast<int64_t>(st.st_size) == look.size &&
           now.modified == look.stamp.modified && now.changed == look.stamp.changed;
}

LinkEnd platform_resolve_link(const char* path, std::string& target, int& error) {
    struct stat st {};
    if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) {
        return LinkEnd::NOT_A_LINK;
    }
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
        error = errno;
        return LinkEnd::BROKEN;
    }
    target = resolved;
    std::free(resolved);
    return LinkEnd::RESOLVED;
}

int platform_open_input(const char* path, bool follow_links, const InputLook& expected,
                        int& error) {
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
    const int fd = open(path, flags);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_dev) != expected.identity.device ||
        static_cast<uint64_t>(st.st_ino) != expected.identity.inode) {
        error = 0;  // not what was looked at: replaced in the meantime
        close(fd);
        return -1;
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
        if (n <= 0) {
            return false;
        }
        buf += n;
        len -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

void platform_prepare_packer() {
    struct sigaction sa {};
    sa.sa_handler = remove_output_and_die;
    sigemptyset(&sa.sa_mask);
    for (const int sig : HANDLED_SIGNALS) {
        struct sigaction old {};
        // A signal ignored by whoever started us stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            (void)sigaction(sig, &sa, nullptr);
        }
    }
}

bool platform_create_output(const char* final_path, const char* program,
                            const InputLook* existing, OutputFile& f, int& error) {
    f = OutputFile{};
    f.folder = folder_of(final_path);
    f.program = program;
#if defined(O_TMPFILE)
    // linkat through /proc names the file at the end; without /proc it
    // could not be named, so it is not made unnamed.
    if (access("/proc/self/fd", X_OK) == 0) {
        f.fd = open(f.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    }
#endif
    if (f.fd < 0) {
        // No unnamed files here (another system, a file system without
        // them): a short dot name, removed on a signal.
        // The handled signals wait while the name is made and recorded, so
        // that none falls between the two.
        sigset_t handled;
        sigset_t before;
        sigemptyset(&handled);
        for (const int sig : HANDLED_SIGNALS) {
            sigaddset(&handled, sig);
        }
        (void)sigprocmask(SIG_BLOCK, &handled, &before);
        f.name = temporary_stem(f) + "XXXXXX";
        f.fd = mkostemp(f.name.data(), O_CLOEXEC);
        const int made = errno;
        if (f.fd >= 0) {
            remember_for_cleanup(f.name);
        }
        (void)sigprocmask(SIG_SETMASK, &before, nullptr);
        if (f.fd < 0) {
            error = made;
            f.name.clear();
            return false;
        }
    }
    if (!set_owner_and_mode(f.fd, existing)) {
        error = errno;
        platform_discard_output(f);
        return false;
    }
    return true;
}

bool platform_sync(int fd) {
    return fsync(fd) == 0;
}

bool platform_publish_output(OutputFile& f, const char* final_path, int& error) {
    if (f.name.empty()) {
        // Unnamed: linked straight to a final name that is free (a new
        // archive), else under a short name that the rename then moves.
        bool direct = link_unnamed(f.fd, final_path);
        if (!direct && (errno != EEXIST || !link_under_temporary_name(f))) {
            error = errno;
            platform_discard_output(f);
            return false;
        }
        if (!platform_close(f.fd)) {
            error = errno;
            f.fd = -1;
            (void)unlink(direct ? final_path : f.name.c_str());
            forget_cleanup();
            f.name.clear();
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
            error = errno;
            platform_discard_output(f);
            return false;
        }
    }
    if (rename(f.name.c_str(), final_path) != 0) {
        error = errno;
        platform_discard_output(f);
        return false;
    }
    forget_cleanup();
    f.name.clear();
    sync_folder(f.folder);
    return true;
}

void platform_discard_output(OutputFile& f) {
    if (f.fd >= 0) {
        (void)platform_close(f.fd);
        f.fd = -1;
    }
    if (!f.name.empty()) {
        (void)unlink(f.name.c_str());
        forget_cleanup();
        f.name.clear();
    }
}

bool platform_list_folder(const char* dir, void (*visit)(void*, const char*), void* context,
                          int& error) {
    DIR* d = opendir(dir);
    if (d == nullptr) {
        error = errno;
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
    error = errno;
    closedir(d);
    return error == 0;
}

const char* platform_error_text(int error) {
    return std::strerror(error);
}

char** platform_pack_arguments(int /*argc*/, char** argv) {
    return argv;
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
