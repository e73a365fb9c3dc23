// The system calls the packers need beyond the unpackers' own: a look at an
// input without opening it, inputs opened without waiting, the temporary
// archive beside its final name, syncing and the replacing rename, and a
// folder's names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform.h"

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
// regular file of the looked-at identity. -1 otherwise, with `error` the
// system's error number, or 0 where the name no longer stands for what was
// looked at.
[[nodiscard]] int platform_open_input(const char* path, bool follow_links,
                                      const InputLook& expected, int& error);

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
    BROKEN,      // the chain leads nowhere (dangling, a loop); `error` says why
};
[[nodiscard]] LinkEnd platform_resolve_link(const char* path, std::string& target, int& error);

// The file a new archive is written into until it is complete. On Linux it
// has no name at all (O_TMPFILE) where the file system allows, so that no
// signal, crash or power loss leaves one behind; elsewhere it has a short
// dot name that an interrupting signal (or Ctrl-C on Windows) removes.
struct OutputFile {
    int fd = -1;
    std::string folder;  // the folder of the final name
    std::string name;    // its path while it has one; empty while unnamed
    const char* program = "pack";  // the stem of a temporary name given late
};

// Installs the handlers that remove a named output file on SIGINT, SIGTERM,
// SIGHUP and SIGPIPE (Ctrl-C, Ctrl-Break and console close on Windows),
// then let the signal end the process as it would have.
void platform_prepare_packer();

// Creates the output file in the folder of `final_path`, its temporary name
// (if any) starting with ".PROGRAM-". It takes the owner and group of
// `existing` where the system allows (not being allowed is no failure) and
// its permission bits 0777 only, never setuid, setgid or sticky; without
// `existing`, those of a new file (0666 less the umask).
[[nodiscard]] bool platform_create_output(const char* final_path, const char* program,
                                          const InputLook* existing, OutputFile& f, int& error);

// Flushes the file's bytes to the disk.
[[nodiscard]] bool platform_sync(int fd);

// Gives the complete, synced file the name `final_path` in one step,
// replacing what stands there, closes it and syncs the folder so that the
// new name lasts. False (with `error`) if any step fails; the file is then
// gone and `final_path` is as it was.
[[nodiscard]] bool platform_publish_output(OutputFile& f, const char* final_path, int& error);

// Closes and removes the output file.
void platform_discard_output(OutputFile& f);

// Calls `visit` with each name in folder `dir` ("." and ".." left out), as
// bytes. False if the folder cannot be read.
[[nodiscard]] bool platform_list_folder(const char* dir, void (*visit)(void*, const char*),
                                        void* context, int& error);

// The packers' command line: on Windows the wide command line, converted to
// UTF-8 (the form every path takes inside the packers there); elsewhere
// `argv` as it is.
[[nodiscard]] char** platform_pack_arguments(int argc, char** argv);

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

// The text of a system error number.
[[nodiscard]] const char* platform_error_text(int error);
