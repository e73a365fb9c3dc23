// The MDT/PAR archive's layout: no file header; members one after another
// from offset 0, each a 32-byte header and then its packed bytes.
//
//   0..2    three bytes no program reads (written as zero)
//   3..15   the name, zero-filled (13 bytes; a full field has no zero)
//   16..19  packed length, little-endian signed 32-bit
//   20..23  unpacked length, little-endian signed 32-bit
//   24..31  eight bytes no program reads (written as zero)
#pragma once

#include <cstdint>
#include <cstring>

#include "system/byte_order.h"

inline constexpr int MDT_HEADER_SIZE = 32;
inline constexpr int MDT_NAME_OFFSET = 3;
inline constexpr int MDT_NAME_FIELD = 13;
inline constexpr int MDT_PACKED_OFFSET = 16;
inline constexpr int MDT_UNPACKED_OFFSET = 20;

struct MdtHeader {
    char name[MDT_NAME_FIELD + 1];  // the name field, always zero-ended here
    int32_t packed;
    int32_t unpacked;
};

// Fills `h` in place: a header built apart and copied whole would be read
// back across the narrower stores that built it, which stalls the walk of
// an archive of many small members.
inline void mdt_parse_header(const uint8_t* raw, MdtHeader& h) {
    // A field without a zero byte gives all 13 bytes, which the name rule
    // then refuses; nothing beyond the field is read.
    std::memcpy(h.name, raw + MDT_NAME_OFFSET, MDT_NAME_FIELD);
    h.name[MDT_NAME_FIELD] = '\0';
    h.packed = load_le32(raw + MDT_PACKED_OFFSET);
    h.unpacked = load_le32(raw + MDT_UNPACKED_OFFSET);
}

// Writes the lengths into a header; the other bytes are left as they are.
inline void mdt_store_lengths(uint8_t* raw, int32_t packed, int32_t unpacked) {
    store_le32(raw + MDT_PACKED_OFFSET, packed);
    store_le32(raw + MDT_UNPACKED_OFFSET, unpacked);
}

// A new header: zero bytes, the name (at most 12 bytes) and the lengths.
inline void mdt_format_header(uint8_t* raw, const uint8_t* name, size_t len, int32_t packed,
                              int32_t unpacked) {
    std::memset(raw, 0, MDT_HEADER_SIZE);
    std::memcpy(raw + MDT_NAME_OFFSET, name, len < MDT_NAME_FIELD ? len : MDT_NAME_FIELD - 1);
    mdt_store_lengths(raw, packed, unpacked);
}
