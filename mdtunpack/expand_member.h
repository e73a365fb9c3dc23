// Expands one run-length coded member from the archive into its file.
#pragma once

#include <cstdint>

#include "archive_reader.h"
#include "member_file.h"

// Reads the member's packed bytes from the archive, positioned at the first
// of them, and writes the decoded bytes to `member` until the unpacked length
// is reached or the packed bytes are used up. End of input or a read error
// stops the member where it is: no byte is made up for the missing ones.
// Returns false on a write error (not yet reported: the caller reports it
// and ends the run). Leaves the archive wherever decoding stopped.
[[nodiscard]] bool expand_member(ArchiveReader& archive, MemberFile& member, int32_t packed,
                                 int32_t unpacked);
