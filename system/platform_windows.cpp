#include "system/platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>
#include <vector>

#include <shellapi.h>

#include "system/device_name.h"

namespace {

// Member names are Shift-JIS (code page 932) whatever the system's ANSI
// code page: handed to the narrow API, 83 5c would become "ƒ\" on a
// Western system and its 5c a directory separator. Every other path inside
// the programs is UTF-8 (the packers') or the system's own conversion (the
// unpackers' archive argument), made wide at each call.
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
        const int error = (st.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : errno;  // the reason said
        (void)_close(fd);
        errno = error;
        return a;
    }
    a.fd = fd;
    const bool disk = is_disk_file(fd);
    a.identity = identity_of(fd);
    a.identity.not_a_file = !disk;
    a.seekable = disk && _lseeki64(fd, 0, SEEK_CUR) == 0;
    return a;
}

bool platform_prepare_process() {
    // A process started without a standard handle has descriptors 0, 1 and
    // 2 that stand for nothing (-2, or -1 where they were closed): each gets
    // NUL, read-only, so that a write there fails. No file-size-limit signal
    // here.
    for (int stream = 0; stream <= 2; ++stream) {
        const intptr_t h = _get_osfhandle(stream);
        if (h != -1 && h != -2) {
            continue;
        }
        const int fd = _open("NUL", _O_RDONLY);
        if (fd < 0) {
            return false;
        }
        if (fd != stream) {
            const bool placed = _dup2(fd, stream) == 0;
            (void)_close(fd);
            if (!placed) {
                return false;
            }
        }
    }
    return true;
}

bool platform_stderr_is_terminal() {
    return _isatty(_fileno(stderr)) != 0;
}

bool platform_stdout_is_terminal() {
    return _isatty(_fileno(stdout)) != 0;
}

void platform_stdout_binary() {
    (void)_setmode(1, _O_BINARY);
}

OpenedArchive platform_standard_input() {
    OpenedArchive a;
    (void)_setmode(0, _O_BINARY);
    struct _stat64 st {};
    if (_fstat64(0, &st) != 0 || (st.st_mode & _S_IFMT) == _S_IFDIR) {
        return a;
    }
    a.fd = 0;
    const bool disk = is_disk_file(0);
    a.identity = identity_of(0);
    a.identity.not_a_file = !disk;
    a.seekable = disk && _lseeki64(0, 0, SEEK_CUR) == 0;
    return a;
}

int64_t platform_file_size(int fd) {
    LARGE_INTEGER size;
    if (!is_disk_file(fd) || GetFileSizeEx(handle_of(fd), &size) == 0) {
        return -1;
    }
    return size.QuadPart;
}

int platform_create_member(const char* name, const FileIdentity& archive, bool keep_existing) {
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
        if (keep_existing) {
            errno = EEXIST;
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
            if (n == 0) {
                errno = EIO;
            }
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

bool platform_close(int fd) noexcept {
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

long platform_copy_file_range(int in_fd, int64_t offset, int out_fd, size_t len) {
    // No kernel copy between descriptors here.
    (void)in_fd;
    (void)offset;
    (void)out_fd;
    (void)len;
    return 0;
}

namespace {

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

std::wstring wide_path(const char* utf8) {
    bool ok = false;
    std::wstring w = widen(utf8, CP_UTF8, ok);
    return ok ? w : std::wstring();
}

bool narrow(const wchar_t* w, UINT code_page, std::string& out) {
    BOOL lossy = FALSE;
    const bool exact = code_page != CP_UTF8;
    const int n = WideCharToMultiByte(code_page, exact ? WC_NO_BEST_FIT_CHARS : 0, w, -1, nullptr,
                                      0, nullptr, exact ? &lossy : nullptr);
    if (n <= 0 || lossy) {
        return false;
    }
    out.assign(static_cast<size_t>(n), '\0');
    (void)WideCharToMultiByte(code_page, exact ? WC_NO_BEST_FIT_CHARS : 0, w, -1, out.data(), n,
                              nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return true;
}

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
    return std::string(path, static_cast<size_t>(sep - path + (sep == path ? 1 : 0)));
}

int64_t filetime_value(const LARGE_INTEGER& t) {
    return static_cast<int64_t>(t.QuadPart);
}

// The stamps of an open file: the last write and the last change (of its
// bytes or attributes), in 100-nanosecond units.
bool stamp_of(HANDLE h, FileStamp& stamp) {
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) == 0) {
        return false;
    }
    stamp.modified = filetime_value(basic.LastWriteTime);
    stamp.changed = filetime_value(basic.ChangeTime);
    return true;
}

// The one name Ctrl-C must remove, written in full before it is marked set.
wchar_t g_cleanup_path[32768];
volatile LONG g_cleanup_set = 0;

void remember_for_cleanup(const std::wstring& path) {
    InterlockedExchange(&g_cleanup_set, 0);
    if (path.size() < sizeof g_cleanup_path / sizeof g_cleanup_path[0]) {
        std::wmemcpy(g_cleanup_path, path.c_str(), path.size() + 1);
        InterlockedExchange(&g_cleanup_set, 1);
    }
}

void forget_cleanup() {
    InterlockedExchange(&g_cleanup_set, 0);
}

// Runs on its own thread. The file was opened with FILE_SHARE_DELETE, so
// the deletion goes through while it is open and completes when the
// process ends; returning FALSE lets the default handler end it.
// What Ctrl-C writes before the end, and where.
std::atomic<const char*> g_last_words{nullptr};
std::atomic<int> g_last_words_fd{-1};

BOOL WINAPI remove_output_on_break(DWORD /*event*/) {
    if (InterlockedCompareExchange(&g_cleanup_set, 0, 0) != 0) {
        (void)DeleteFileW(g_cleanup_path);
    }
    const char* words = g_last_words.load();
    if (words != nullptr) {
        (void)_write(g_last_words_fd.load(), words, static_cast<unsigned>(std::strlen(words)));
    }
    return FALSE;
}

// Opens what `path` names as itself, for its attributes only, or to read.
HANDLE open_handle(const char* path, DWORD access, bool follow_links) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(wide_path(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

}  // namespace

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
    // Attribute access only: enough for the identity and the stamps.
    const HANDLE h = open_handle(path, FILE_READ_ATTRIBUTES, follow_links);
    BY_HANDLE_FILE_INFORMATION info;
    if (h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(h, &info) != 0) {
        look.kind = InputKind::REGULAR;
        look.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                         info.nFileSizeLow);
        look.identity = identity_of_info(info);
        (void)stamp_of(h, look.stamp);
    }
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
    }
    return look;
}

bool platform_unchanged(int fd, const InputLook& look) {
    const HANDLE h = handle_of(fd);
    BY_HANDLE_FILE_INFORMATION info;
    FileStamp now;
    if (GetFileInformationByHandle(h, &info) == 0 || !stamp_of(h, now)) {
        return false;
    }
    const int64_t size =
        static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    return same_file(identity_of_info(info), look.identity) && size == look.size && now.modified == look.stamp.modified &&
           now.changed == look.stamp.changed;
}

LinkEnd platform_resolve_link(const char* path, std::string& target) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data) == 0 ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return LinkEnd::NOT_A_LINK;
    }
    const HANDLE h = open_handle(path, 0, true);
    if (h == INVALID_HANDLE_VALUE) {
        errno = error_number(GetLastError());
        return LinkEnd::BROKEN;
    }
    std::vector<wchar_t> buf(32768);
    const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    if (n == 0 || n >= buf.size()) {
        errno = EIO;
        return LinkEnd::BROKEN;
    }
    std::wstring w(buf.data(), n);
    if (w.rfind(L"\\\\?\\", 0) == 0) {
        w.erase(0, 4);
    }
    if (!narrow(w.c_str(), CP_UTF8, target)) {
        errno = ENOENT;
        return LinkEnd::BROKEN;
    }
    return LinkEnd::RESOLVED;
}

int platform_open_input(const char* path, bool follow_links, const InputLook& expected) {
    const HANDLE h = open_handle(path, GENERIC_READ, follow_links);
    if (h == INVALID_HANDLE_VALUE) {
        errno = error_number(GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool same = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0 &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                      same_file(identity_of_info(info), expected.identity);
    const int fd = same ? _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY) : -1;
    if (fd < 0) {
        CloseHandle(h);
        errno = EIO;
        return same ? -1 : INPUT_REPLACED;
    }
    return fd;
}

long platform_read_at(int fd, int64_t offset, uint8_t* buf, size_t len) {
    // As pread: the position goes back where it was, since a rebuild's walk
    // reads on from there between copies.
    const int64_t here = _lseeki64(fd, 0, SEEK_CUR);
    if (here < 0 || _lseeki64(fd, offset, SEEK_SET) != offset) {
        return -1;
    }
    const long n = platform_read(fd, buf, len);
    return _lseeki64(fd, here, SEEK_SET) == here ? n : -1;
}

bool platform_write_at(int fd, int64_t offset, const uint8_t* buf, size_t len) {
    // The archive is written in order: the position goes back where it was.
    const int64_t here = _lseeki64(fd, 0, SEEK_CUR);
    return here >= 0 && _lseeki64(fd, offset, SEEK_SET) == offset &&
           platform_write_all(fd, buf, len) && _lseeki64(fd, here, SEEK_SET) == here;
}

void platform_remove_output_on_signals() {
    (void)SetConsoleCtrlHandler(remove_output_on_break, TRUE);
}

void platform_write_on_signals(int fd, const char* text) {
    g_last_words_fd.store(fd);
    g_last_words.store(text);
}

bool platform_create_output(const char* final_path, const char* program,
                            const InputLook* /*existing*/, OutputFile& f) {
    // The new file's access rights are the folder's: Windows has no mode
    // bits to carry over.
    f = OutputFile{};
    f.folder = folder_of(final_path);
    f.program = program;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        (void)std::snprintf(suffix, sizeof suffix, "-%06lx",
                            static_cast<unsigned long>((GetTickCount() ^ GetCurrentProcessId()) +
                                                       attempt) &
                                0xffffffUL);
        f.name = f.folder + "/." + program + suffix;
        const std::wstring wide = wide_path(f.name.c_str());
        remember_for_cleanup(wide);
        const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            forget_cleanup();
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            errno = error_number(GetLastError());
            f.name.clear();
            return false;
        }
        f.fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (f.fd < 0) {
            CloseHandle(h);
            platform_discard_output(f);
            errno = EIO;
            return false;
        }
        return true;
    }
    f.name.clear();
    errno = EEXIST;
    return false;
}

bool platform_sync(int fd) {
    if (FlushFileBuffers(handle_of(fd)) == 0) {
        errno = error_number(GetLastError());
        return false;
    }
    return true;
}

namespace {

// The closed temporary `f` moved to `path` (MoveFileExW's `flags`), or
// removed where it cannot be.
bool move_into_place(OutputFile& f, const char* path, DWORD flags) {
    if (MoveFileExW(wide_path(f.name.c_str()).c_str(), wide_path(path).c_str(), flags) == 0) {
        const int error = error_number(GetLastError());
        platform_discard_output(f);
        errno = error;
        return false;
    }
    forget_cleanup();
    f.name.clear();
    return true;
}

}  // namespace

bool platform_publish_output(OutputFile& f, const char* final_path) {
    // Closed before the move: Windows cannot rename a file still open.
    const bool closed = platform_close(f.fd);
    f.fd = -1;
    if (!closed) {
        platform_discard_output(f);
        errno = EIO;
        return false;
    }
    return move_into_place(f, final_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void platform_discard_output(OutputFile& f) {
    if (f.fd >= 0) {
        (void)platform_close(f.fd);
        f.fd = -1;
    }
    if (!f.name.empty()) {
        (void)DeleteFileW(wide_path(f.name.c_str()).c_str());
        forget_cleanup();
        f.name.clear();
    }
}

bool platform_list_folder(const char* dir, void (*visit)(void*, const char*), void* context) {
    const std::wstring pattern = wide_path(dir) + L"\\*";
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        errno = error_number(GetLastError());
        return false;
    }
    do {
        std::string name;
        if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0 &&
            narrow(found.cFileName, CP_UTF8, name)) {
            visit(context, name.c_str());
        }
    } while (FindNextFileW(h, &found) != 0);
    FindClose(h);
    return true;
}

const char* platform_error_text(int error) {
    return std::strerror(error);
}

char** platform_utf8_arguments(int argc, char** argv) {
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr || n != argc) {
        return argv;  // keep what the runtime made of it
    }
    // Kept for the whole run: the options point into these strings.
    static std::vector<std::string> utf8;
    static std::vector<char*> pointers;
    utf8.resize(static_cast<size_t>(n));
    pointers.resize(static_cast<size_t>(n) + 1);
    for (int i = 0; i < n; ++i) {
        if (!narrow(wide[i], CP_UTF8, utf8[static_cast<size_t>(i)])) {
            LocalFree(wide);
            return argv;
        }
        pointers[static_cast<size_t>(i)] = utf8[static_cast<size_t>(i)].data();
    }
    pointers[static_cast<size_t>(n)] = nullptr;
    LocalFree(wide);
    return pointers.data();
}

std::string platform_join_path(const std::string& dir, const std::string& name) {
    const bool separated = !dir.empty() && (dir.back() == '/' || dir.back() == '\\');
    return separated ? dir + name : dir + "/" + name;
}

const char* platform_last_component(const char* path) {
    const char* sep = last_separator(path);
    return sep == nullptr ? path : sep + 1;
}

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

std::string platform_name_key(const std::string& component) {
    std::wstring w = wide_path(component.c_str());
    if (w.empty()) {
        return component;
    }
    (void)CharUpperBuffW(w.data(), static_cast<DWORD>(w.size()));
    while (!w.empty() && (w.back() == L'.' || w.back() == L' ')) {
        w.pop_back();
    }
    std::string key;
    return narrow(w.c_str(), CP_UTF8, key) ? key : component;
}

bool platform_device_name(const uint8_t* name, size_t len) {
    return is_windows_device_name(name, len);
}

FolderHandle::~FolderHandle() {
    if (handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
}

namespace {

bool make_folders(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return true;
        }
        errno = ENOTDIR;
        return false;
    }
    const size_t slash = path.find_last_of(L"/\\");
    if (slash != std::wstring::npos && slash > 0 && path[slash - 1] != L':') {
        if (!make_folders(path.substr(0, slash))) {
            return false;
        }
    }
    if (CreateDirectoryW(path.c_str(), nullptr) == 0 && GetLastError() != ERROR_ALREADY_EXISTS) {
        errno = error_number(GetLastError());
        return false;
    }
    return true;
}

// Opens a folder and holds it: shared for reading and writing but not for
// deletion, so that nothing moves or replaces it while members are made.
// Its own reparse point (a link or junction) unless `follow_links`.
bool hold_folder(const std::string& path, bool follow_links, FolderHandle& folder) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE h = CreateFileW(wide_path(path.c_str()).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = error_number(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = GetFileInformationByHandle(h, &info) != 0;
    if (!read || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(h);
        errno = !read ? EIO
                      : (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? ELOOP
                                                                                   : ENOTDIR;
        return false;
    }
    folder.handle = reinterpret_cast<intptr_t>(h);
    folder.path = path;
    return true;
}

// Whether a member file may be given the path `final_path`: nothing
// stands there, or (without `keep_existing`) a plain disk file that is
// known not to be the archive. False, errno EEXIST, for anything else.
bool name_may_take(const std::string& final_path, const FileIdentity& archive,
                   bool keep_existing) {
    if (GetFileAttributesW(wide_path(final_path.c_str()).c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        errno = error_number(e);
        return e == ERROR_FILE_NOT_FOUND;
    }
    errno = EEXIST;
    if (keep_existing) {
        return false;
    }
    const HANDLE h = open_handle(final_path.c_str(), FILE_READ_ATTRIBUTES, false);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool plain_file =
        GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0 &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    CloseHandle(h);
    return plain_file && (archive.not_a_file || archive.known) &&
           !same_file(identity_of_info(info), archive);
}

// The path of member `name` (code page 932) in the folder `folder`.
bool member_path(const std::string& folder, const char* name, std::string& path) {
    std::string component;
    if (is_windows_device_name(reinterpret_cast<const uint8_t*>(name), strnlen(name, WIDE_NAME_MAX)) ||
        !platform_component_of(name, component)) {
        errno = EINVAL;  // a device, or not code page 932: no file of it here
        return false;
    }
    path = folder + "/" + component;
    return true;
}

}  // namespace

bool platform_open_folder(const char* path, FolderHandle& folder) {
    std::string p = *path == '\0' ? "." : path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) {
        p.pop_back();
    }
    return make_folders(wide_path(p.c_str())) && hold_folder(p, true, folder);
}

bool platform_open_subfolder(const FolderHandle& parent, const char* name, FolderHandle& folder) {
    const std::string path = parent.path + "/" + name;
    if (CreateDirectoryW(wide_path(path.c_str()).c_str(), nullptr) == 0 &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        errno = error_number(GetLastError());
        return false;
    }
    return hold_folder(path, false, folder);
}

bool platform_create_member_at(const FolderHandle& folder, const char* name,
                               const FileIdentity& archive, bool keep_existing, OutputFile& f) {
    // A temporary name beside it, moved over the name when whole, as the
    // packers do with an archive.
    f = OutputFile{};
    std::string path;
    return member_path(folder.path, name, path) && name_may_take(path, archive, keep_existing) &&
           platform_create_output(path.c_str(), "mdtprs", nullptr, f);
}

bool platform_publish_member(OutputFile& f, const char* name, const FileIdentity& archive,
                             bool keep_existing) {
    std::string path;
    if (!member_path(f.folder, name, path)) {
        const int error = errno;
        platform_discard_output(f);
        errno = error;
        return false;
    }
    const bool closed = platform_close(f.fd);
    f.fd = -1;
    if (!closed || (!keep_existing && !name_may_take(path, archive, false))) {
        const int error = closed ? errno : EIO;
        platform_discard_output(f);
        errno = error;
        return false;
    }
    return move_into_place(f, path.c_str(), keep_existing ? 0 : MOVEFILE_REPLACE_EXISTING);
}
