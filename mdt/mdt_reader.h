// The pull reader of MDT/PAR archives: a cursor the caller pulls, members
// one after another from offset 0, each a 32-byte header and its packed
// bytes (the walk ends where a whole header no longer follows), and a
// member's data as the unpacker writes it, decoded into a sink the caller
// chooses (its member file, a comparison with a file, a count). Unpacking,
// a rebuild's comparison and a test that writes nothing all read through
// here.
#pragma once

#include <cstdint>

#include "io/archive_reader.h"
#include "io/byte_sink.h"
#include "mdt/mdt_layout.h"

struct MdtMember {
    uint8_t raw[MDT_HEADER_SIZE];  // the header as it stands in the archive
    MdtHeader header;              // its name is the one the unpacker creates
    int64_t offset;                // where the header begins
};

struct MdtCursor {
    ArchiveReader* archive = nullptr;
    int64_t next = 0;      // where the next header begins
    bool ended = false;
    int64_t end = 0;       // once ended: where the walk stopped (see below)
    // Ended after a member it could not pass, its end past 32 bits: where
    // that member's packed bytes end.
    bool stopped = false;
    int64_t stopped_end = 0;
};

// A cursor at the start of the archive. The reader needs a step back of one
// byte (StepBack::ONE_BYTE): a marker that is a member's last packed byte
// takes the next header's first byte as its count.
[[nodiscard]] MdtCursor mdt_cursor(ArchiveReader& archive);

// The next member, with the reader just past its header: the caller may
// read its packed bytes (or not; the next call moves on either way). The
// next header lies packed bytes past the end of this one. A negative packed
// length would lead back into the members already read (a file could go
// there, a pipe could not) and offsets are 32-bit: either ends the walk
// after that member, as a failed repositioning does. False once the walk
// has ended; `end` then is where the members end and the rest begins (a
// tail shorter than a header), or, where the walk could not pass a member,
// the end of that member's header.
[[nodiscard]] bool mdt_next_member(MdtCursor& c, MdtMember& m);

// What keeps a member from being read as it stands: a negative length, or
// packed bytes that run past the archive's end.
enum class MdtFault { NONE, NEGATIVE_LENGTH, PAST_END };
// Inline: a rebuild's walk asks it of every header.
[[nodiscard]] inline MdtFault mdt_member_fault(const MdtMember& m, int64_t archive_size) {
    if (m.header.packed < 0 || m.header.unpacked < 0) {
        return MdtFault::NEGATIVE_LENGTH;
    }
    if (m.offset + MDT_HEADER_SIZE + m.header.packed > archive_size) {
        return MdtFault::PAST_END;
    }
    return MdtFault::NONE;
}

// Reads the member's packed bytes from the archive, positioned at the first
// of them, and places the decoded bytes in `sink` until the unpacked length
// is reached or the packed bytes are used up. End of input or a read error
// stops the member where it is: no byte is made up for the missing ones.
// The last bytes may stay in the sink's buffer: the caller flushes it.
// False if the sink stopped the reading (a write error, not yet reported,
// or a comparison that has its answer). Leaves the archive wherever
// decoding stopped.
[[nodiscard]] bool mdt_read_member(ArchiveReader& archive, const MdtHeader& header,
                                   ByteSink& sink);
