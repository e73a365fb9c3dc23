// The PRS archive: a 16-byte header tagged "pra", a directory of 32-byte
// entries, members tagged "prf" with stored data records one after another.
#pragma once

#include "exit_status.h"
#include "io_buffers.h"

inline constexpr int PRS_HEADER_SIZE = 16;
inline constexpr int PRS_HEADER_MIN = 10;  // tag, count and data offset whole
inline constexpr int PRS_COUNT_OFFSET = 6;
inline constexpr int PRS_DATA_OFFSET_OFFSET = 8;
inline constexpr int PRS_ENTRY_SIZE = 32;
inline constexpr int PRS_LENGTH_OFFSET = 18;
inline constexpr int PRS_RECORD_SKIP = 3;  // bytes in front of each member's data

// Extracts every tagged member into the current directory, printing the
// entry count and a listing line for each member.
[[nodiscard]] ExitStatus unpack_prs_archive(const char* path);
[[nodiscard]] ExitStatus unpack_prs_archive(const char* path, const IoBuffers& io);
