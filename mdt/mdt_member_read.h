// A member's data as the unpacker writes it: its packed bytes decoded from
// the archive into a sink the caller chooses (its member file, a
// comparison with a file, a count). Unpacking, a rebuild's comparison and a
// test that writes nothing all read a member through here.
#pragma once

#include "archive_reader.h"
#include "byte_sink.h"
#include "mdt_layout.h"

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
