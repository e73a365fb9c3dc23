#include "pack_platform.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    return look;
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

int platform_create_temporary(const char* final_path, std::string& temp_path, int& error) {
    const char* base = platform_last_component(final_path);
    // A dot name, so that a listing of the folder passes over it.
    temp_path = folder_of(final_path) + "/." + base + ".XXXXXX";
    const int fd = mkostemp(temp_path.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat st {};
    mode_t mode = 0;
    if (stat(final_path, &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        (void)umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        error = errno;
        close(fd);
        unlink(temp_path.c_str());
        return -1;
    }
    return fd;
}

bool platform_sync(int fd) {
    return fsync(fd) == 0;
}

bool platform_replace(const char* from, const char* to) {
    if (rename(from, to) != 0) {
        return false;
    }
    const int dir = open(folder_of(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)fsync(dir);  // some file systems refuse it; the rename stands
        close(dir);
    }
    return true;
}

void platform_remove(const char* path) {
    (void)unlink(path);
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

bool platform_device_name(const uint8_t* /*name*/, size_t /*len*/) {
    return false;
}
