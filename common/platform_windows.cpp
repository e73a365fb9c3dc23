#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstring>

#include "member_name.h"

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
FileIdentity identity_of_info(const BY_HANDLE_FILE_INFORMATION& info) {
    FileIdentity id;
    id.device = info.dwVolumeSerialNumber;
    id.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
    return id;
}

FileIdentity identity_of(int fd) {
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h = handle_of(fd);
    if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) != 0) {
        return identity_of_info(info);
    }
    return FileIdentity{};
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
    const bool disk = is_disk_file(fd);
    a.identity = identity_of(fd);
    a.identity.not_a_file = !disk;
    a.seekable = disk && _lseeki64(fd, 0, SEEK_CUR) == 0;
    return a;
}

void platform_prepare_process() {
    // No file-size-limit signal here.
}

int platform_create_member(const char* name, const FileIdentity& archive) {
    // A device name (CON, NUL, COM1 ...) opens a device in every folder: it
    // is refused by its name, before anything is opened.
    const size_t len = strnlen(name, WIDE_NAME_MAX);
    if (is_windows_device_name(reinterpret_cast<const uint8_t*>(name), len)) {
        return -1;
    }
    wchar_t wide[WIDE_NAME_MAX];
    if (MultiByteToWideChar(SHIFT_JIS, MB_ERR_INVALID_CHARS, name, -1, wide, WIDE_NAME_MAX) == 0) {
        return -1;  // not Shift-JIS: a name this system cannot be given
    }
    // A new file first; anything already there is opened as itself (a
    // symbolic link or junction is not followed) and must prove to be a
    // plain disk file, not the archive, before it is emptied.
    HANDLE h = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool created = h != INVALID_HANDLE_VALUE;
    if (!created) {
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return -1;
        }
        h = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return -1;
        }
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool plain_file =
        GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0 &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    // Fail closed: an existing file is emptied only when both identities
    // are known and differ (or the archive is no disk file at all).
    const bool may_truncate = plain_file && (archive.not_a_file || archive.known) &&
                              !same_file(identity_of_info(info), archive);
    if (!plain_file || (!created && !may_truncate)) {
        CloseHandle(h);
        return -1;
    }
    if (!created && info.nNumberOfLinks > 1) {
        // A file with other names (a hard link): emptying it would change
        // them all. This name alone is removed and made anew.
        CloseHandle(h);
        if (DeleteFileW(wide) == 0) {
            return -1;
        }
        h = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return -1;
        }
    } else if (!created && SetEndOfFile(h) == 0) {
        CloseHandle(h);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return -1;
    }
    (void)_setmode(fd, _O_BINARY);  // member bytes are never translated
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

long platform_copy_range(int in_fd, int out_fd, size_t len) {
    // No kernel copy between descriptors here; the caller copies through its
    // buffer.
    (void)in_fd;
    (void)out_fd;
    (void)len;
    return 0;
}
