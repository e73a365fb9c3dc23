// Little-endian field readers. Every multi-byte field of both archive formats
// is little-endian; records are read into byte buffers and taken apart here,
// never by overlaying structures.
#pragma once

#include <cstdint>

[[nodiscard]] constexpr uint32_t load_le16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

// Lengths are stored as 32-bit fields and used as signed values: a field with
// its top bit set reads as negative, and callers must cope with that.
[[nodiscard]] constexpr int32_t load_le32(const uint8_t* p) {
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(v);  // two's complement (guaranteed since C++20, universal before)
}
