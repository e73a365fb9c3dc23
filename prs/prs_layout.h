// The PRS archive's layout, read and written here: a 16-byte header, a
// directory of 32-byte entries, then one data record per tagged entry, in
// directory order.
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
#include <cstring>

#include "system/byte_order.h"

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
inline constexpr int PRS_RECORD_OPENING = 3;  // bytes in front of each member's data
inline constexpr size_t PRS_NAME_BUFFER = PRS_STEM_SIZE + PRS_EXTENSION_SIZE + 1;

inline constexpr char PRS_ARCHIVE_TAG[3] = {'p', 'r', 'a'};
inline constexpr char PRS_MEMBER_TAG[3] = {'p', 'r', 'f'};

// The data offset is a 16-bit field that must lie past the directory.
inline constexpr int PRS_MAX_MEMBERS = (0xffff - PRS_HEADER_SIZE) / PRS_ENTRY_SIZE;  // 2,047

// The header's fields. False if fewer than its tag, count and data offset
// were read (`got` bytes), or it is not tagged "pra".
[[nodiscard]] inline bool prs_parse_header(const uint8_t* raw, size_t got, uint32_t& count,
                                           uint32_t& data_offset) {
    if (got < static_cast<size_t>(PRS_HEADER_MIN) ||
        std::memcmp(raw, PRS_ARCHIVE_TAG, sizeof PRS_ARCHIVE_TAG) != 0) {
        return false;
    }
    count = load_le16(raw + PRS_COUNT_OFFSET);
    data_offset = load_le16(raw + PRS_DATA_OFFSET_OFFSET);
    return true;
}

// A new header for `count` entries, the data right after the directory.
inline void prs_format_header(uint8_t (&raw)[PRS_HEADER_SIZE], size_t count) {
    std::memset(raw, 0, sizeof raw);
    std::memcpy(raw, PRS_ARCHIVE_TAG, sizeof PRS_ARCHIVE_TAG);
    store_le16(raw + PRS_COUNT_OFFSET, static_cast<uint16_t>(count));
    store_le16(raw + PRS_DATA_OFFSET_OFFSET,
               static_cast<uint16_t>(PRS_HEADER_SIZE + PRS_ENTRY_SIZE * count));
}

// Where entry `index` begins in the archive.
[[nodiscard]] constexpr int64_t prs_entry_offset(uint32_t index) {
    return PRS_HEADER_SIZE + static_cast<int64_t>(index) * PRS_ENTRY_SIZE;
}

// Whether an entry stands for a member (tagged "prf") with a data record.
[[nodiscard]] inline bool prs_entry_is_member(const uint8_t* entry) {
    return std::memcmp(entry, PRS_MEMBER_TAG, sizeof PRS_MEMBER_TAG) == 0;
}

[[nodiscard]] inline int32_t prs_entry_length(const uint8_t* entry) {
    return load_le32(entry + PRS_LENGTH_OFFSET);
}

inline void prs_store_entry_length(uint8_t* entry, int32_t length) {
    store_le32(entry + PRS_LENGTH_OFFSET, length);
}

// A new member entry: the tag, the name's stem and extension fields
// (space-padded, as split_member_name gives them), the length.
inline void prs_format_entry(uint8_t (&raw)[PRS_ENTRY_SIZE], const uint8_t (&stem)[PRS_STEM_SIZE],
                             const uint8_t (&extension)[PRS_EXTENSION_SIZE], int32_t length) {
    std::memset(raw, 0, sizeof raw);
    std::memcpy(raw, PRS_MEMBER_TAG, sizeof PRS_MEMBER_TAG);
    std::memcpy(raw + PRS_STEM_OFFSET, stem, sizeof stem);
    std::memcpy(raw + PRS_EXTENSION_OFFSET, extension, sizeof extension);
    prs_store_entry_length(raw, length);
}

// Where a member's data record of `length` bytes ends, from where it begins.
[[nodiscard]] constexpr int64_t prs_record_end(int64_t record, int64_t length) {
    return record + PRS_RECORD_OPENING + length;
}
