// A new archive written safely: into a file beside its final name that has
// no name of its own (or a short temporary one), through one buffer whose
// every write is checked, then synced and named only when all has
// succeeded. On any failure, and when an output goes out of scope
// uncommitted, the file is removed and an earlier archive stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/byte_sink.h"
#include "system/no_copy.h"
#include "system/platform.h"

struct ArchiveOutput : NoCopy {
    ~ArchiveOutput();

    const char* final_path = nullptr;  // where the archive goes (a link's target)
    const char* shown_path = nullptr;  // its name in messages, as the user gave it
    OutputFile file;  // its descriptor, and its name while it has one
    ByteSink sink;    // writes to file.fd; its error is a failure's errno
};

// Creates the file that becomes `final_path` once committed, taking the
// owner and mode of `existing` (nullptr: a new file). False (errno kept in
// the sink's error) if it cannot be made.
[[nodiscard]] bool output_begin(ArchiveOutput& o, const char* final_path, const char* shown_path,
                                const InputLook* existing, const char* program, uint8_t* buf,
                                size_t cap);

// The archive offset of the next byte written.
[[nodiscard]] inline int64_t output_offset(const ArchiveOutput& o) {
    return sink_offset(o.sink);
}

[[nodiscard]] inline bool output_write(ArchiveOutput& o, const uint8_t* data, size_t len) {
    return sink_write(o.sink, data, len);
}

// Overwrites bytes already written at `offset` (in the buffer or the file).
[[nodiscard]] bool output_patch(ArchiveOutput& o, int64_t offset, const uint8_t* data,
                                size_t len);

// Flushes, syncs, names it and closes it. False if any step fails; the
// file is then removed.
[[nodiscard]] bool output_commit(ArchiveOutput& o);

// Closes and removes the file.
void output_discard(ArchiveOutput& o);

// What a copy from another file into the archive came to.
enum class CopyEnd {
    DONE,
    READ_FAILED,  // errno says why
    CUT_SHORT,    // the file ended before `to`
    WRITE_FAILED, // the sink's error says why
};

// Copies bytes [from, to) of the regular file `fd` into the archive, read
// straight into its buffer.
[[nodiscard]] CopyEnd output_copy_range(ArchiveOutput& o, int fd, int64_t from, int64_t to);
