// The few system calls both programs need, in one place: opening the archive
// and member files by descriptor, reading, writing, repositioning, and the
// identity test that keeps a member from overwriting its own archive.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Ignores the file-size-limit signal, so that a write past the limit fails
// like any other write instead of ending the process unreported.
void platform_prepare_process();

// Creates `name` in the current directory for writing, or truncates the
// regular file of that name. Whatever else stands under the name (a symbolic
// link, dangling or not; a FIFO, device, socket or directory) is never
// followed, opened for writing, waited on or truncated: that is a failure.
// So is an existing file that is the archive itself, or whose identity
// cannot be told. A regular file with more than one link (a hard link) is
// not truncated: its name is removed and the file created anew, so that no
// other name of it changes. The checks hold on the opened descriptor, not only on a
// look at the name before it.
[[nodiscard]] int platform_create_member(const char* name, const FileIdentity& archive);

// read() that retries on EINTR; returns bytes read, 0 at end, -1 on error.
[[nodiscard]] long platform_read(int fd, uint8_t* buf, size_t len);

// Writes all bytes or fails; short writes are continued, EINTR retried.
[[nodiscard]] bool platform_write_all(int fd, const uint8_t* buf, size_t len);

// Absolute reposition; false if the descriptor refuses it.
[[nodiscard]] bool platform_seek(int fd, int64_t offset);

// Close; false if the close reports an error (a deferred write error among them).
[[nodiscard]] bool platform_close(int fd);

// In-kernel move of up to `len` bytes from the current position of `in_fd`
// (a regular file) to `out_fd`, advancing both. Returns the bytes moved, all
// of them written. 0 means nothing was moved: the input's end, or no kernel
// copy for these files; the caller goes on through user space, which tells
// the two apart. -1 means a write to `out_fd` failed (bytes may be lost).
[[nodiscard]] long platform_copy_range(int in_fd, int out_fd, size_t len);
