// Little-endian field readers and writers. Every multi-byte field of both archive formats
// is little-endian; records are read into byte buffers and taken apart here,
// never by overlaying structures.
#pragma once

#include <cstdint>
#include <cstring>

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

// Eight bytes as a little-endian number, in one load where the machine
// allows it (the name rule and the name hash read a name field 8 bytes at a
// time).
[[nodiscard]] inline uint64_t load_le64(const void* p) {
    uint64_t x = 0;
    std::memcpy(&x, p, sizeof x);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    return x;
}

// A flag (the byte's top bit) on each zero byte of `x` up to its first;
// flags above that one may be false, so only the lowest, or a flag below a
// known end, is taken.
[[nodiscard]] constexpr uint64_t zero_byte_flags(uint64_t x) {
    return (x - 0x0101010101010101u) & ~x & 0x8080808080808080u;
}

inline void store_le16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void store_le32(uint8_t* p, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
