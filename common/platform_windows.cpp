#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

// Member names are Shift-JIS whatever the system's ANSI code page: handed
// to the narrow API, 83 5c would become "ƒ\" on a Western system and its
// 5c a directory separator.
constexpr UINT SHIFT_JIS = 932;

// A name is at most 12 bytes, so never more wide characters than that.
constexpr int WIDE_NAME_MAX = 16;

// One call moves at most this much; _read and _write count in unsigned int.
constexpr size_t IO_CHUNK = size_t{1} << 30;

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// st_ino is always 0 here: a file is known by its volume and file index.
FileIdentity identity_of(int fd) {
    FileIdentity id;
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h = handle_of(fd);
    if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) != 0) {
        id.device = info.dwVolumeSerialNumber;
        id.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.known = true;
    }
    return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

bool is_disk_file(int fd) {
    const HANDLE h = handle_of(fd);
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK;
}

}  // namespace

OpenedArchive platform_open_archive(const char* path) {
    // The path from the command line keeps the system's own conversion.
    OpenedArchive a;
    const int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        return a;
    }
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) == _S_IFDIR) {
        (void)_close(fd);
        return a;
    }
    a.fd = fd;
    a.identity = identity_of(fd);
    a.seekable = is_disk_file(fd) && _lseeki64(fd, 0, SEEK_CUR) == 0;
    return a;
}

int platform_create_member(const char* name, const FileIdentity& archive) {
    wchar_t wide[WIDE_NAME_MAX];
    if (MultiByteToWideChar(SHIFT_JIS, MB_ERR_INVALID_CHARS, name, -1, wide, WIDE_NAME_MAX) == 0) {
        return -1;  // not Shift-JIS: a name this system cannot be given
    }
    const int flags = _O_WRONLY | _O_BINARY | _O_NOINHERIT;
    int fd = _wopen(wide, flags | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
    const bool created = fd >= 0;
    if (!created) {
        fd = _wopen(wide, flags | _O_CREAT, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            return -1;
        }
    }
    // A device name (CON, NUL, COM1 ...) opens a device in every folder: the
    // member would be lost while the run reports success. Only an existing
    // file needs the identity test, before it is emptied.
    if (!is_disk_file(fd) ||
        (!created && (same_file(identity_of(fd), archive) || _chsize_s(fd, 0) != 0))) {
        (void)_close(fd);
        return -1;
    }
    return fd;
}

long platform_read(int fd, uint8_t* buf, size_t len) {
    const int n = _read(fd, buf, static_cast<unsigned>(len < IO_CHUNK ? len : IO_CHUNK));
    return n;
}

bool platform_write_all(int fd, const uint8_t* buf, size_t len) {
    while (len > 0) {
        const int n = _write(fd, buf, static_cast<unsigned>(len < IO_CHUNK ? len : IO_CHUNK));
        if (n <= 0) {
            return false;
        }
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool platform_seek(int fd, int64_t offset) {
    return _lseeki64(fd, offset, SEEK_SET) == offset;
}

bool platform_close(int fd) {
    return _close(fd) == 0;
}

bool platform_is_regular(int fd) {
    return is_disk_file(fd);
}

long platform_copy_range(int in_fd, int out_fd, size_t len) {
    // No kernel copy between descriptors here; the caller copies through its
    // buffer.
    (void)in_fd;
    (void)out_fd;
    (void)len;
    return -1;
}
