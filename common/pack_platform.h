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

struct InputLook {
    InputKind kind = InputKind::MISSING;
    int64_t size = 0;
    FileIdentity identity;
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

// Creates a new, empty file in the folder of `final_path`, named after it,
// for writing; `temp_path` receives its name. It gets the permissions of an
// existing file at `final_path`, or those a new file would get.
[[nodiscard]] int platform_create_temporary(const char* final_path, std::string& temp_path,
                                            int& error);

// Flushes the file's bytes to the disk.
[[nodiscard]] bool platform_sync(int fd);

// Renames `from` over `to` in one step, then syncs the folder so that the
// new name lasts.
[[nodiscard]] bool platform_replace(const char* from, const char* to);

void platform_remove(const char* path);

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

// A name that stands for a device here (CON, NUL and the like on Windows):
// the unpacker creates no file of it, so no member gets it.
[[nodiscard]] bool platform_device_name(const uint8_t* name, size_t len);

// The text of a system error number.
[[nodiscard]] const char* platform_error_text(int error);
