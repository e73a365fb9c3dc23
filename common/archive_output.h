// A new archive written safely: into a file beside its final name that has
// no name of its own (or a short temporary one), through one buffer whose
// every write is checked, then synced and named only when all has
// succeeded. On any failure, and when an output goes out of scope
// uncommitted, the file is removed and an earlier archive stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pack_platform.h"
#include "pack_status.h"

struct ArchiveOutput {
    ArchiveOutput() = default;
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;
    ~ArchiveOutput();

    const char* final_path = nullptr;  // where the archive goes (a link's target)
    const char* shown_path = nullptr;  // its name in messages, as the user gave it
    OutputFile file;         // its descriptor, and its name while it has one
    uint8_t* buf = nullptr;
    size_t cap = 0;
    size_t len = 0;          // bytes buffered
    int64_t flushed = 0;     // bytes written to the file before the buffer
    int error = 0;           // the system's error number of a failure
};

struct ArchiveTarget;

// Creates the file that becomes `target` once committed. False (with
// `error`) if it cannot be made.
[[nodiscard]] bool output_begin(ArchiveOutput& o, const ArchiveTarget& target, uint8_t* buf,
                                size_t cap);

// The archive offset of the next byte written.
[[nodiscard]] inline int64_t output_offset(const ArchiveOutput& o) {
    return o.flushed + static_cast<int64_t>(o.len);
}

[[nodiscard]] bool output_write(ArchiveOutput& o, const uint8_t* data, size_t len);

// Room for `n` bytes (at most the buffer's size) at the end of the buffer,
// flushing first if needed; nullptr on a write error. `output_advance`
// then counts the bytes that were placed there.
[[nodiscard]] uint8_t* output_reserve(ArchiveOutput& o, size_t n);
inline void output_advance(ArchiveOutput& o, size_t n) {
    o.len += n;
}

// Overwrites bytes already written at `offset` (in the buffer or the file).
[[nodiscard]] bool output_patch(ArchiveOutput& o, int64_t offset, const uint8_t* data,
                                size_t len);

// Flushes, syncs, names it and closes it. False if any step fails; the
// file is then removed.
[[nodiscard]] bool output_commit(ArchiveOutput& o);

// Closes and removes the file.
void output_discard(ArchiveOutput& o);

// The end of a packing run: when `s` is PACK_OK, checks that the -v
// listing reached standard output, then commits the archive (a failure of
// either makes it PACK_WRITE_FAILED, reported, with the earlier archive
// kept); discards it otherwise. Returns the run's status.
[[nodiscard]] PackStatus output_finish(ArchiveOutput& o, PackStatus s);

// Copies bytes [from, to) of the regular file `fd` (named `what` in
// messages) into the archive, read straight into its buffer. A read error
// or a file that ends early is a refusal; a write error a write failure.
// Each is reported here.
[[nodiscard]] PackStatus output_copy_range(ArchiveOutput& o, int fd, const char* what,
                                           int64_t from, int64_t to);

// Reports a write failure of the archive.
void report_output_failure(const ArchiveOutput& o);
