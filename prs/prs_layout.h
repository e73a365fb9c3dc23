// The PRS archive's layout: a 16-byte header, a directory of 32-byte
// entries, then one data record per tagged entry, in directory order.
//
//   header   0..2 "pra", 6..7 entry count and 8..9 data offset (little-
//            endian 16-bit), the rest read by no program (written as zero)
//   entry    0..2 "prf" for a member (any other entry has no data record),
//            6..13 the stem and 14..17 the extension, each padded with
//            spaces; 18..21 the length, little-endian signed 32-bit
//   record   three bytes no program reads, then the member's bytes
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int PRS_HEADER_SIZE = 16;
inline constexpr int PRS_HEADER_MIN = 10;  // tag, count and data offset whole
inline constexpr int PRS_COUNT_OFFSET = 6;
inline constexpr int PRS_DATA_OFFSET_OFFSET = 8;
inline constexpr int PRS_ENTRY_SIZE = 32;
inline constexpr int PRS_STEM_OFFSET = 6;
inline constexpr int PRS_STEM_SIZE = 8;
inline constexpr int PRS_EXTENSION_OFFSET = 14;
inline constexpr int PRS_EXTENSION_SIZE = 4;
inline constexpr int PRS_LENGTH_OFFSET = 18;
inline constexpr int PRS_RECORD_SKIP = 3;  // bytes in front of each member's data
inline constexpr size_t PRS_NAME_BUFFER = PRS_STEM_SIZE + PRS_EXTENSION_SIZE + 1;

inline constexpr char PRS_ARCHIVE_TAG[3] = {'p', 'r', 'a'};
inline constexpr char PRS_MEMBER_TAG[3] = {'p', 'r', 'f'};

// The data offset is a 16-bit field that must lie past the directory.
inline constexpr int PRS_MAX_MEMBERS = (0xffff - PRS_HEADER_SIZE) / PRS_ENTRY_SIZE;  // 2,047
