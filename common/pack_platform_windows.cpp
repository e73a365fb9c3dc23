/*
 * Gives the packers their file access on Windows by turning UTF-8 paths into wide Win32 calls and
 * Win32 failures into C error numbers. Opened handles are wrapped as C descriptors, and from then
 * on the descriptor owns the handle. An input is first looked at for its volume and file index,
 * and opening it later succeeds only if the opened file still has both. Output is written to a new
 * temporary file beside the final name, which a separate move can then put in place.
 */
#include "pack_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <vector>

#include <shellapi.h>

#include "member_name.h"

namespace {

// Member names are code page 932 whatever the system's ANSI code page;
// every path inside the packers is UTF-8, converted to wide at each call.
constexpr UINT SHIFT_JIS = 932;

// The length -1 makes the system count the terminating NUL, so "abc" measures 4 and the result is
// cut back to 3. An empty string measures 1 and succeeds, so `ok` is what tells an empty result
// from malformed input.
std::wstring widen(const char* s, UINT code_page, bool& ok) {
    ok = true;
    const int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, s, -1, nullptr, 0);
    if (n <= 0) {
        ok = false;
        return {};
    }
    std::wstring w(static_cast<size_t>(n), L'\0');
    (void)MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, s, -1, w.data(), n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

// Malformed UTF-8 gives the same empty string as an empty path; there is no separate failure
// signal.
std::wstring wide_path(const char* utf8) {
    bool ok = false;
    std::wstring w = widen(utf8, CP_UTF8, ok);
    return ok ? w : std::wstring();
}

bool narrow(const wchar_t* w, UINT code_page, std::string& out) {
    BOOL lossy = FALSE;
    // For UTF-8 the system call rejects both this flag and a lossy pointer, so they are passed
    // only for other code pages. There they keep a character from being swapped for a lookalike or
    // a default character unnoticed.
    const bool exact = code_page != CP_UTF8;
    const int n = WideCharToMultiByte(code_page, exact ? WC_NO_BEST_FIT_CHARS : 0, w, -1, nullptr,
                                      0, nullptr, exact ? &lossy : nullptr);
    // The measuring pass already reports a lossy conversion, so `out` is still untouched when a
    // name is refused here.
    if (n <= 0 || lossy) {
        return false;
    }
    out.assign(static_cast<size_t>(n), '\0');
    (void)WideCharToMultiByte(code_page, exact ? WC_NO_BEST_FIT_CHARS : 0, w, -1, out.data(), n,
                              nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return true;
}

// The C library's error numbers for what the system reports.
int error_number(DWORD e) {
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

// The handle is only borrowed: it stays the descriptor's and must not be closed through
// CloseHandle.
HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Either separator counts and the later one wins: in "a/b\c" the backslash at index 3 beats the
// slash at 1. Null when the path has neither.
const char* last_separator(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    return slash == nullptr || (backslash != nullptr && backslash > slash) ? backslash : slash;
}

std::string folder_of(const char* path) {
    const char* sep = last_separator(path);
    if (sep == nullptr) {
        return ".";
    }
    // A separator in first place is kept, so "/x" gives "/" and not an empty string, while "dir/x"
    // gives "dir".
    return std::string(path, static_cast<size_t>(sep - path + (sep == path ? 1 : 0)));
}

// Opens what `path` names as itself, for its attributes only, or to read.
HANDLE open_handle(const char* path, DWORD access, bool follow_links) {
    // Backup semantics let directories open as well, so callers have to rule them out themselves.
    // The reparse flag opens a link itself instead of its target.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(wide_path(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

}  // namespace

// `error` is set only when the attributes cannot be read. If a later step fails, the kind simply
// stays OTHER with no identity.
InputLook platform_look(const char* path, bool follow_links) {
    InputLook look;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // The attributes come without opening anything, so a device or pipe
    // name is told apart before any handle is made.
    if (GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data) == 0) {
        look.error = error_number(GetLastError());
        return look;
    }
    const bool plain = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                       (follow_links || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
    look.kind = InputKind::OTHER;
    if (!plain) {
        return look;
    }
    // Access 0 asks for metadata only, so no right to read the contents is needed yet.
    const HANDLE h = open_handle(path, 0, follow_links);
    BY_HANDLE_FILE_INFORMATION info;
    if (h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(h, &info) != 0) {
        look.kind = InputKind::REGULAR;
        // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
        // High 1 and low 5 give 4294967301.
        look.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                         info.nFileSizeLow);
        look.identity.device = info.dwVolumeSerialNumber;
        look.identity.inode =
            (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        look.identity.known = true;
    }
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
    }
    return look;
}

int platform_open_input(const char* path, bool follow_links, const InputLook& expected,
                        int& error) {
    const HANDLE h = open_handle(path, GENERIC_READ, follow_links);
    if (h == INVALID_HANDLE_VALUE) {
        error = error_number(GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // The order matters: `info` is filled by the second test and only read by those after it.
    const bool same = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0 &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                      info.dwVolumeSerialNumber == expected.identity.device &&
                      ((static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) ==
                          expected.identity.inode;
    // On success closing the descriptor also closes `h`, so CloseHandle belongs to the failure
    // path alone.
    const int fd = same ? _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY) : -1;
    if (fd < 0) {
        // Error 0 means the file opened but is not the one looked at; EIO means no descriptor
        // could be made for it.
        error = same ? EIO : 0;
        CloseHandle(h);
        return -1;
    }
    return fd;
}

// Unlike a positioned read, this moves the descriptor: afterwards it stands behind the bytes read.
long platform_read_at(int fd, int64_t offset, uint8_t* buf, size_t len) {
    if (_lseeki64(fd, offset, SEEK_SET) != offset) {
        return -1;
    }
    return platform_read(fd, buf, len);
}

bool platform_write_at(int fd, int64_t offset, const uint8_t* buf, size_t len) {
    // The archive is written in order: the position goes back where it was.
    const int64_t here = _lseeki64(fd, 0, SEEK_CUR);
    // Each step runs only if the one before it worked. With the position at 4096, a write at 0
    // ends at 4096 again; after a failure the position may be anywhere.
    return here >= 0 && _lseeki64(fd, offset, SEEK_SET) == offset &&
           platform_write_all(fd, buf, len) && _lseeki64(fd, here, SEEK_SET) == here;
}

// Staying in the final file's folder lets the later move be a plain rename. For "out/a.dat", a
// mixed value of 0x12ab34 and attempt 0 give "out/.a.dat.0012ab3400". On success the caller owns
// both the descriptor and the file.
int platform_create_temporary(const char* final_path, std::string& temp_path, int& error) {
    const std::string base = platform_last_component(final_path);
    const std::string folder = folder_of(final_path);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        (void)std::snprintf(suffix, sizeof suffix, ".%08lx%02u",
                            static_cast<unsigned long>(GetTickCount() ^ GetCurrentProcessId()),
                            attempt);
        temp_path = folder + "/." + base + suffix;
        // CREATE_NEW fails on a name already in use, so no existing file is overwritten. Share
        // mode 0 keeps others from opening the file until it is closed.
        const HANDLE h = CreateFileW(wide_path(temp_path.c_str()).c_str(), GENERIC_WRITE, 0,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // Only a taken name is worth another attempt; other failures end the search at once.
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            error = error_number(GetLastError());
            return -1;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            // Close first: the handle was opened without delete sharing, so the file could not be
            // deleted while it is open.
            CloseHandle(h);
            (void)DeleteFileW(wide_path(temp_path.c_str()).c_str());
            error = EIO;
            return -1;
        }
        return fd;
    }
    error = EEXIST;
    return -1;
}

bool platform_sync(int fd) {
    if (FlushFileBuffers(handle_of(fd)) == 0) {
        errno = error_number(GetLastError());
        return false;
    }
    return true;
}

bool platform_replace(const char* from, const char* to) {
    // Without the flag that allows copying, a move to another volume fails instead of turning into
    // a copy. Write-through holds the return until the move has reached the disk.
    if (MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        errno = error_number(GetLastError());
        return false;
    }
    return true;
}

void platform_remove(const char* path) {
    (void)DeleteFileW(wide_path(path).c_str());
}

bool platform_list_folder(const char* dir, void (*visit)(void*, const char*), void* context,
                          int& error) {
    const std::wstring pattern = wide_path(dir) + L"\\*";
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        error = error_number(GetLastError());
        return false;
    }
    // FindFirstFileW has already delivered an entry, so the body runs before the next one is asked
    // for.
    do {
        // `name` lives for one round only, so `visit` must copy what it wants to keep.
        std::string name;
        if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0 &&
            narrow(found.cFileName, CP_UTF8, name)) {
            visit(context, name.c_str());
        }
    } while (FindNextFileW(h, &found) != 0);
    FindClose(h);
    error = 0;
    return true;
}

const char* platform_error_text(int error) {
    return std::strerror(error);
}

char** platform_pack_arguments(int argc, char** argv) {
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr || n != argc) {
        return argv;  // keep what the runtime made of it
    }
    // Kept for the whole run: the options point into these strings.
    static std::vector<std::string> utf8;
    static std::vector<char*> pointers;
    // Both vectors get their full size before any pointer is taken, because growing `utf8` later
    // could move the strings and leave `pointers` dangling. A second call would rewrite strings
    // handed out by the first.
    utf8.resize(static_cast<size_t>(n));
    pointers.resize(static_cast<size_t>(n) + 1);
    for (int i = 0; i < n; ++i) {
        if (!narrow(wide[i], CP_UTF8, utf8[static_cast<size_t>(i)])) {
            LocalFree(wide);
            return argv;
        }
        pointers[static_cast<size_t>(i)] = utf8[static_cast<size_t>(i)].data();
    }
    // Ends the array with a null pointer, as `argv` itself ends.
    pointers[static_cast<size_t>(n)] = nullptr;
    LocalFree(wide);
    return pointers.data();
}

const char* platform_last_component(const char* path) {
    const char* sep = last_separator(path);
    return sep == nullptr ? path : sep + 1;
}

// Goes from UTF-8 through wide to code page 932, and fails for a name that has no exact form
// there.
bool platform_member_name(const char* component, std::string& name) {
    bool ok = false;
    const std::wstring w = widen(component, CP_UTF8, ok);
    return ok && narrow(w.c_str(), SHIFT_JIS, name);
}

bool platform_component_of(const std::string& name, std::string& component) {
    bool ok = false;
    const std::wstring w = widen(name.c_str(), SHIFT_JIS, ok);
    return ok && narrow(w.c_str(), CP_UTF8, component);
}

bool platform_device_name(const uint8_t* name, size_t len) {
    return is_windows_device_name(name, len);
}
