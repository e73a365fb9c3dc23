// Expands one run-length coded member from the archive into its file.
#pragma once

#include <cstdint>

#include "archive_reader.h"
#include "exit_status.h"
#include "member_file.h"

// Reads the member's packed bytes from the archive, positioned at the first
// of them, and writes the decoded bytes to `member` until the unpacked length
// is reached or the packed bytes are used up. End of input or a read error
// stops the member where it is: no byte is made up for the missing ones.
// On a write error it writes MSG_WRITE_FAILED and returns STATUS_WRITE_ERROR;
// the caller then ends the run. Leaves the archive wherever decoding stopped.
[[nodiscard]] ExitStatus expand_member(ArchiveReader& archive, MemberFile& member, int32_t packed,
                                       int32_t unpacked);
