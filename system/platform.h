// The system layer of all four programs, one interface with one file per
// system (platform_posix.cpp, platform_windows.cpp): the archive and member
// files opened by descriptor, reading, writing, repositioning and the
// identity test that keeps a member from overwriting its own archive; for
// the packers, a look at an input without opening it, inputs opened without
// waiting, the temporary archive beside its final name, syncing and the
// replacing rename, a folder's names and the code page of member names.
//
// A call that fails leaves the system's error number in errno (never 0:
// EIO where the system gave none), the one way an error number travels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/no_copy.h"

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool known = false;       // device and inode were obtained
    bool not_a_file = false;  // a pipe, FIFO or console: no member file can be it
};

// One file for certain: both identities known and equal.
[[nodiscard]] inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

struct OpenedArchive {
    int fd = -1;
    bool seekable = false;  // a regular file (or block device) that lseek can reposition
    FileIdentity identity;
};

// Opens for binary reading. Fails (fd -1) when the path cannot be opened or
// names a directory, which open() would accept but never let us read.
[[nodiscard]] OpenedArchive platform_open_archive(const char* path);

// The first call of every program. Makes sure descriptors 0, 1 and 2 are
// open, so that no file the program opens can take one of them and receive
// its listing or messages: a missing one is opened on the null device
// (/dev/null, NUL on Windows), read-only, so that a write to a missing
// standard output or error fails as a write and is reported as lost.
// Ignores the file-size-limit signal, so that a write past the limit fails
// like any other write instead of ending the process unreported.
// False (errno set) where a missing standard descriptor cannot be opened:
// the program then does nothing.
[[nodiscard]] bool platform_prepare_process();

// Creates `name` in the current directory for writing, or truncates the
// regular file of that name. Whatever else stands under the name (a symbolic
// link, dangling or not; a FIFO, device, socket or directory) is never
// followed, opened for writing, waited on or truncated: that is a failure.
// So is an existing file that is the archive itself, or whose identity
// cannot be told. A regular file with more than one link (a hard link) is
// not truncated: its name is removed and the file created anew, so that no
// other name of it changes. The checks hold on the opened descriptor, not only on a
// look at the name before it.
// With `keep_existing`, anything already under the name is left as it is:
// the call fails with errno EEXIST.
[[nodiscard]] int platform_create_member(const char* name, const FileIdentity& archive,
                                         bool keep_existing = false);

// Whether standard error is a terminal (a progress line is for people).
[[nodiscard]] bool platform_stderr_is_terminal();
// Whether standard output is a terminal (a listing then is for people, and
// no member's bytes go to one unasked), and standard output turned to bytes as they stand (Windows
// would turn LF into CR LF); the caller flushes what it buffered first.
[[nodiscard]] bool platform_stdout_is_terminal();
void platform_stdout_binary();

// Standard input as an archive to read, not to be closed: a regular file
// standing at its start is seekable, anything else is read once in order.
// fd -1 where it is a folder or not open.
[[nodiscard]] OpenedArchive platform_standard_input();

// The size of an open regular file; -1 where it has none (a pipe).
[[nodiscard]] int64_t platform_file_size(int fd);

// A folder held open for extraction: members are made in it by its
// handle, so that a link swapped in for its name later redirects nothing.
struct FolderHandle : NoCopy {
    FolderHandle() = default;
    ~FolderHandle();
    intptr_t handle = -1;  // POSIX: a descriptor; Windows: a handle that keeps it from being moved
    std::string path;      // as it was named, for messages (and Windows, which makes by path)
};

// Opens the folder `path` (the current one where empty) to extract into,
// making what is missing of it, its parents too. What exists is followed,
// links included, as the user named it; each folder made here is made and
// entered without following a link, from the handle of the one before,
// never by its name again. False, errno set, where it cannot be made or
// entered.
[[nodiscard]] bool platform_open_folder(const char* path, FolderHandle& folder);

// Makes the folder `name` (one component) in `parent` where it is missing
// and opens it, never following a link: a link under the name fails with
// errno ELOOP, anything else that is no folder with ENOTDIR.
[[nodiscard]] bool platform_open_subfolder(const FolderHandle& parent, const char* name,
                                           FolderHandle& folder);

// read() that retries on EINTR; returns bytes read, 0 at end, -1 on error.
[[nodiscard]] long platform_read(int fd, uint8_t* buf, size_t len);

// Writes all bytes or fails; short writes are continued, EINTR retried.
[[nodiscard]] bool platform_write_all(int fd, const uint8_t* buf, size_t len);

// Absolute reposition; false if the descriptor refuses it.
[[nodiscard]] bool platform_seek(int fd, int64_t offset);

// Close; false if the close reports an error (a deferred write error among them).
[[nodiscard]] bool platform_close(int fd) noexcept;

// In-kernel move of up to `len` bytes from the current position of `in_fd`
// (a regular file) to `out_fd`, advancing both. Returns the bytes moved, all
// of them written. 0 means nothing was moved: the input's end, or no kernel
// copy for these files; the caller goes on through user space, which tells
// the two apart. -1 means a write to `out_fd` failed (bytes may be lost).
[[nodiscard]] long platform_copy_range(int in_fd, int out_fd, size_t len);

// In-kernel copy of up to `len` bytes of the regular file `in_fd` from
// `offset` (its position is not moved) to the current position of `out_fd`,
// which moves on. Returns the bytes moved, all of them written. 0 means
// nothing was moved: the input's end, no such copy between these files, or
// a failure of it; the caller goes on through user space, which tells them
// apart and reports what is to be reported. On file systems that share
// blocks (XFS, btrfs) the copy shares them.
[[nodiscard]] long platform_copy_file_range(int in_fd, int64_t offset, int out_fd, size_t len);

enum class InputKind {
    MISSING,    // no such name, or it cannot be looked at (error says why)
    REGULAR,
    OTHER,      // a directory, FIFO, device or socket
};

// When a file's bytes or its inode last changed, in nanoseconds: a file
// rewritten in place at the same size shows a change here.
struct FileStamp {
    int64_t modified = 0;
    int64_t changed = 0;
};

struct InputLook {
    InputKind kind = InputKind::MISSING;
    int64_t size = 0;
    FileIdentity identity;
    FileStamp stamp;
    // POSIX: owner, group and permission bits, which a replaced archive keeps.
    uint32_t owner = 0;
    uint32_t group = 0;
    uint32_t mode = 0;
    int error = 0;
};

// Looks at `path` (following a symbolic link when `follow_links`; otherwise
// a link is OTHER) without opening it, so that nothing waits or reacts.
[[nodiscard]] InputLook platform_look(const char* path, bool follow_links);

// Opens a regular file for reading. A FIFO opened in the window since the
// look does not wait (non-blocking open), and what was opened must be a
// regular file of the looked-at identity. -1 otherwise (errno says why), or
// INPUT_REPLACED where the name no longer stands for what was looked at.
inline constexpr int INPUT_REPLACED = -2;
[[nodiscard]] int platform_open_input(const char* path, bool follow_links,
                                      const InputLook& expected);

// Reads at an absolute offset without moving the descriptor; bytes read,
// 0 at the end, -1 on an error.
[[nodiscard]] long platform_read_at(int fd, int64_t offset, uint8_t* buf, size_t len);

// Writes all bytes at an absolute offset.
[[nodiscard]] bool platform_write_at(int fd, int64_t offset, const uint8_t* buf, size_t len);

// True if the open regular file `fd` is still what `look` saw: the same
// identity, size and stamps.
[[nodiscard]] bool platform_unchanged(int fd, const InputLook& look);

// Where a symbolic link finally leads.
enum class LinkEnd {
    NOT_A_LINK,  // `path` is no link (or is missing): it names itself
    RESOLVED,    // `target` is the path of what the link chain ends at
    BROKEN,      // the chain leads nowhere (dangling, a loop); errno says why
};
[[nodiscard]] LinkEnd platform_resolve_link(const char* path, std::string& target);

// The file a new archive is written into until it is complete. On Linux it
// has no name at all (O_TMPFILE) where the file system allows, so that no
// signal, crash or power loss leaves one behind; elsewhere it has a short
// dot name that an interrupting signal (or Ctrl-C on Windows) removes.
struct OutputFile {
    int fd = -1;
    std::string folder;  // the folder of the final name
    std::string name;    // its path while it has one; empty while unnamed
    const char* program = "pack";  // the stem of a temporary name given late
    intptr_t folder_handle = -1;   // a member's FolderHandle; -1: `folder` is a path
    bool replaces = false;         // a member's name was taken when its file was made
};

// Installs the handlers that remove a named output file on every signal
// whose default action ends the process, SIGKILL and the program's own
// faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE) aside (Ctrl-C, Ctrl-Break and
// console close on Windows), then let the signal end the process as it
// would have. A signal ignored or handled already keeps what it had.
void platform_remove_output_on_signals();

// While a program's line stands that a signal's end of the run must not
// leave (mdtprs's progress line), `text` (static) is written to descriptor
// `fd` by those handlers before the process ends; nullptr once it is gone.
void platform_write_on_signals(int fd, const char* text);

// Creates the output file in the folder of `final_path`, its temporary name
// (if any) starting with ".PROGRAM-". It takes the owner and group of
// `existing` where the system allows (not being allowed is no failure) and
// its permission bits 0777 only, never setuid, setgid or sticky; without
// `existing`, those of a new file (0666 less the umask).
[[nodiscard]] bool platform_create_output(const char* final_path, const char* program,
                                          const InputLook* existing, OutputFile& f);

// Flushes the file's bytes to the disk.
[[nodiscard]] bool platform_sync(int fd);

// Gives the complete, synced file the name `final_path` in one step,
// replacing what stands there, closes it and syncs the folder so that the
// new name lasts. False if any step fails; the file is then
// gone and `final_path` is as it was. Signals wait meanwhile (POSIX): one
// that comes ends the process once the name is given.
[[nodiscard]] bool platform_publish_output(OutputFile& f, const char* final_path);

// Closes and removes the output file.
void platform_discard_output(OutputFile& f);

// mdtprs's member files, which get their name only when whole, so that a
// signal, a full disk or a kill leaves each member file whole or absent:
// an unnamed file in `folder` where the system allows, else a short dot
// name (".mdtprs-") that a handled signal removes. What stands under
// `name` decides first, as for platform_create_member: nothing, or a
// regular file that is not the archive (replaced by a rename when the
// file is named); anything else fails, errno EEXIST, and so does anything
// at all with `keep_existing`.
[[nodiscard]] bool platform_create_member_at(const FolderHandle& folder, const char* name,
                                             const FileIdentity& archive, bool keep_existing,
                                             OutputFile& f);

// Gives the whole member file (written, not synced) its name in the
// folder it was made in, by the same rule, and closes it. False, errno set, where it cannot (EEXIST
// where the name was taken since and is to be kept or no regular file):
// the file is then gone and the name as it was.
[[nodiscard]] bool platform_publish_member(OutputFile& f, const char* name,
                                           const FileIdentity& archive, bool keep_existing);

// Calls `visit` with each name in folder `dir` ("." and ".." left out), as
// bytes. False if the folder cannot be read.
[[nodiscard]] bool platform_list_folder(const char* dir, void (*visit)(void*, const char*),
                                        void* context);

// The command line of the packers and mdtprs: on Windows the wide command
// line, converted to UTF-8 (the form every path takes inside them there);
// elsewhere `argv` as it is.
[[nodiscard]] char** platform_utf8_arguments(int argc, char** argv);

// `name` in the folder `dir`: a separator between them unless `dir` ends
// in one already ('/', and on Windows also '\\').
[[nodiscard]] std::string platform_join_path(const std::string& dir, const std::string& name);

// The last component of a path: what follows its last separator ('/', and
// on Windows also '\\').
[[nodiscard]] const char* platform_last_component(const char* path);

// The member name (bytes as the archive holds them) for a path component:
// the same bytes on POSIX, code page 932 on Windows. False where the
// component has no such form.
[[nodiscard]] bool platform_member_name(const char* component, std::string& name);

// The other way: the path component under which the unpacker creates a
// member of this name. False where the system cannot name it.
[[nodiscard]] bool platform_component_of(const std::string& name, std::string& component);

// The form under which a folder's listing and a member's file name are
// matched: the name itself on POSIX; on Windows, where names differ in case
// and trailing dots and spaces alone without naming another file, folded.
[[nodiscard]] std::string platform_name_key(const std::string& component);

// A name that stands for a device here (CON, NUL and the like on Windows):
// the unpacker creates no file of it, so no member gets it.
[[nodiscard]] bool platform_device_name(const uint8_t* name, size_t len);

// Whether member names become file names by their UTF-8 reading where that
// is asked: on POSIX; not on Windows, where they are given as bytes and the
// system reads them through code page 932 itself.
inline constexpr bool PLATFORM_NAMES_BY_READING =
#if defined(_WIN32)
    false;
#else
    true;
#endif

// The text of a system error number.
[[nodiscard]] const char* platform_error_text(int error);
