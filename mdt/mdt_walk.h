// The walk over an MDT/PAR archive, shared by the unpacker and the rebuild:
// members one after another from offset 0, each a 32-byte header and its
// packed bytes; the walk ends where a whole header no longer follows.
#pragma once

#include <cstdint>

#include "archive_reader.h"
#include "mdt_layout.h"

struct MdtMember {
    uint8_t raw[MDT_HEADER_SIZE];  // the header as it stands in the archive
    MdtHeader header;
    int64_t offset;                // where the header begins
};

// Called for each member with the reader just past its header; it may read
// on. Returns false to stop the walk.
using MdtVisitor = bool (*)(void* context, ArchiveReader& archive, const MdtMember& member);

struct MdtWalkEnd {
    bool stopped;  // the visitor stopped the walk
    int64_t end;   // otherwise: where the members end and the rest begins
};

// Walks from the reader's start. The next header lies packed bytes past the
// end of this one. A negative packed length would lead back into the
// members already read (a file could go there, a pipe could not) and
// offsets are 32-bit: either ends the walk after that member, as a failed
// repositioning does. The reader needs a step back of one byte: a marker
// that is a member's last packed byte takes the next header's first byte as
// its count.
[[nodiscard]] MdtWalkEnd mdt_walk(ArchiveReader& archive, MdtVisitor visit, void* context);

// What keeps a member from being read as it stands: a negative length, or
// packed bytes that run past the archive's end.
enum class MdtFault { NONE, NEGATIVE_LENGTH, PAST_END };
[[nodiscard]] MdtFault mdt_member_fault(const MdtMember& m, int64_t archive_size);
