// The pull reader of PRS archives: the header, the directory, then a
// cursor the caller pulls over the entries tagged "prf", each with its data
// record at the running offset that starts at the header's data offset;
// and a member's data as the unpacker writes it, copied into a sink the
// caller chooses (its member file, a comparison with a file, a count).
// Unpacking, a rebuild's comparison and a test that writes nothing all
// read through here.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "io/archive_reader.h"
#include "io/byte_sink.h"
#include "prs/prs_layout.h"

// Frees what calloc gave: a directory that finds no memory is a message and
// a status of its own, not an exception.
struct FreeBytes {
    void operator()(uint8_t* p) const {
        std::free(p);
    }
};

struct PrsDirectory {
    uint8_t header[PRS_HEADER_SIZE] = {};  // bytes a short archive lacks stay zero
    size_t header_read = 0;                // bytes of it read
    uint32_t count = 0;
    uint32_t data_offset = 0;
    std::unique_ptr<uint8_t[], FreeBytes> entries;  // count x 32 bytes; what was not read is zero
};

// Reads the header. False if it is shorter than its tag, count and data
// offset, or is not tagged "pra".
[[nodiscard]] bool prs_read_header(ArchiveReader& archive, PrsDirectory& d);

// Reads the directory that follows the header. A short directory is no
// error: the entries not read stay zero, so their tags do not match. False
// only when there is no memory for it.
[[nodiscard]] bool prs_read_entries(ArchiveReader& archive, PrsDirectory& d);

[[nodiscard]] inline uint8_t* prs_entry(const PrsDirectory& d, uint32_t index) {
    return d.entries.get() + static_cast<size_t>(index) * PRS_ENTRY_SIZE;
}

struct PrsMember {
    uint32_t index;  // its entry
    char name[PRS_NAME_BUFFER];  // the name the unpacker creates
    int32_t length;
    int64_t record;  // where its data record begins; 64 bits, as 3 + length
                     // may carry the running offset past 32
};

struct PrsCursor {
    const PrsDirectory* directory = nullptr;
    uint32_t next = 0;   // the next entry looked at
    int64_t record = 0;  // where the next data record begins
};

[[nodiscard]] PrsCursor prs_cursor(const PrsDirectory& d);

// The next tagged entry. An entry with another tag has no data record: the
// running offset stays. False after the last; `record` is then where the
// last data record ends.
[[nodiscard]] bool prs_next_member(PrsCursor& c, PrsMember& m);

// Copies the member's bytes from its data record. A data position that is
// negative, past INT32_MAX, or that a pipe has already passed gives no
// bytes; so does a length that is not positive. Stops short, without error,
// where the input ends or fails: only bytes actually read are given. The
// last bytes may stay in the sink's buffer: the caller flushes it. Where the
// sink is a file, whole stretches of a regular file move by an in-kernel
// copy; where the kernel declines, the bytes go through the buffers. False
// if the sink stopped the reading (a write error, not yet reported, or a
// comparison that has its answer).
[[nodiscard]] bool prs_read_member(ArchiveReader& archive, const PrsMember& m, ByteSink& sink);
