// Buffered reading of an archive by absolute offset. The decoder and the
// copier scan the buffer in place; nothing here knows about archive formats.
//
// Invariants, whatever the input and the buffer size:
// - The position (reader_position) is the archive offset of the next byte
//   handed out: base + head. buf[head, tail) holds the bytes from there on
//   that have been read but not handed out; for a regular file the
//   descriptor stands at base + tail.
// - After a refill the last byte handed out is kept at buf[0], so a step
//   back of one byte is always possible, wherever a refill fell. That is
//   the only byte kept back: a full read is one byte short of the buffer.
// - reader_seek within the buffered bytes only moves head. Beyond them, a
//   regular file (or block device) is repositioned by lseek; a pipe or FIFO
//   moves forward by reading and discarding, and back by at most the
//   reader's step back (within the kept byte). Anything further back on
//   a pipe fails, and the caller ends its walk as after any failed seek.
// - End of input and a read error are alike: at_end is set and every later
//   fill gives nothing until a seek on a regular file clears it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/no_copy.h"
#include "system/platform.h"

// How far back a pipe may be repositioned: none, or one byte for a format
// whose reader may take again a byte it has passed (a member's last coded
// byte that takes its count from the next header's first).
enum class StepBack : int { NONE = 0, ONE_BYTE = 1 };

// A caller's bytes read by offset in place of a descriptor (a library's
// read callback): random access over `size` bytes, as a regular file.
struct ReaderSource {
    // Bytes read at `offset`, 0 at the end, -1 on an error.
    long (*read_at)(void* context, int64_t offset, uint8_t* buf, size_t len) = nullptr;
    void* context = nullptr;
    int64_t size = 0;
};

// Closes the archive it opened when it goes out of scope; one attached to a
// caller's descriptor leaves that open.
struct ArchiveReader : NoCopy {
    ~ArchiveReader();

    int fd = -1;
    bool owns_fd = false;
    bool seekable = false;
    StepBack step_back = StepBack::NONE;
    FileIdentity identity;
    uint8_t* buf = nullptr;
    size_t cap = 0;
    size_t head = 0;     // next byte to hand out
    size_t tail = 0;     // end of the valid bytes
    int64_t base = 0;      // archive offset of buf[0]; for a regular file the
                           // descriptor stands at base + tail
    bool at_end = false;   // end of input or a read error was met
    ReaderSource source;   // where read_at is set: read through it, fd is -1
};

// Opens `path` into `r` with the given buffer (at least 2 bytes).
[[nodiscard]] bool reader_open(ArchiveReader& r, const char* path, uint8_t* buf, size_t cap,
                               StepBack step_back);

// Reads the regular file `fd`, opened by the caller and standing at offset
// 0, with the given buffer (at least 2 bytes). The descriptor stays the
// caller's.
void reader_attach(ArchiveReader& r, int fd, const FileIdentity& identity, uint8_t* buf,
                   size_t cap, StepBack step_back);

// Reads a descriptor opened elsewhere and not to be closed here (standard
// input), seekable or not as `a` says.
void reader_attach_opened(ArchiveReader& r, const OpenedArchive& a, uint8_t* buf, size_t cap,
                          StepBack step_back);

// Reads the caller's `source` (seekable, no descriptor) with the given
// buffer (at least 2 bytes).
void reader_attach_source(ArchiveReader& r, const ReaderSource& source, uint8_t* buf, size_t cap,
                          StepBack step_back);

// Reads up to `len` bytes at `offset`, past the buffer and leaving the
// position alone; -1 on error.
[[nodiscard]] long reader_read_at(const ArchiveReader& r, int64_t offset, uint8_t* buf,
                                  size_t len);

[[nodiscard]] inline int64_t reader_position(const ArchiveReader& r) {
    return r.base + static_cast<int64_t>(r.head);
}

[[nodiscard]] inline size_t reader_available(const ArchiveReader& r) {
    return r.tail - r.head;
}

[[nodiscard]] inline const uint8_t* reader_data(const ArchiveReader& r) {
    return r.buf + r.head;
}

inline void reader_consume(ArchiveReader& r, size_t n) {
    r.head += n;
}

// Makes at least one byte available unless the input has ended (or failed,
// which is treated alike). Returns the bytes available.
size_t reader_fill(ArchiveReader& r);

// Copies up to `len` bytes out; returns how many were read.
[[nodiscard]] size_t reader_read(ArchiveReader& r, uint8_t* dst, size_t len);

// Moves to an absolute offset (not negative). A forward move past the end
// succeeds; the next read then comes up short.
[[nodiscard]] bool reader_seek(ArchiveReader& r, int64_t offset);

// For a kernel copy straight from the descriptor, past the buffer: once
// every buffered byte is consumed, the descriptor of a regular file stands
// at the reader's position. After the copy has moved it on by `n` bytes,
// reader_bypassed tells the reader.
[[nodiscard]] inline bool reader_can_bypass(const ArchiveReader& r) {
    return r.head == r.tail && r.seekable;
}
void reader_bypassed(ArchiveReader& r, int64_t n);
