// Scans shared by the run-length decoder and encoder: a literal stretch
// looks the same in packed and unpacked bytes (each byte differs from the
// one before it), so both copy it with the same block compare.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mdt/coding_margins.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Copies the literal stretch at the start of `in` (at most `n` bytes) to
// `out` and returns its length. in[0] is known to differ from the previous
// value; the stretch then goes on while each byte differs from the one before
// it, and ends before the first byte equal to its predecessor (a marker).
// Blocks are compared with the same bytes shifted by one; `out` must have `n`
// bytes of room, as whole blocks are stored ahead of the check.
inline size_t copy_literals(const uint8_t* in, size_t n, uint8_t* out) {
    out[0] = in[0];
    size_t i = 1;
#if defined(__SSE2__)
    while (i + 16 <= n) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), here);
        const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
        if (equal != 0) {
            return i + static_cast<size_t>(__builtin_ctz(equal));
        }
        i += 16;
    }
#endif
    while (i < n && in[i] != in[i - 1]) {
        out[i] = in[i];
        ++i;
    }
    return i;
}

#if defined(__SSE2__)
// A window of codes: both loops find a stretch's end among its bytes with
// bit operations alone, no load on the way from code to code.
static_assert(EQUALITY_WINDOW == 64 && BLOCK == 16);

// Bit j set when p[j] equals p[j - 1], for the 64 bytes from `p` (p[-1]
// must be readable). A literal stretch ends before the first such byte, in
// packed and unpacked bytes alike.
inline uint64_t equal_to_byte_before(const uint8_t* p) {
    uint64_t mask = 0;
    for (size_t k = 0; k < EQUALITY_WINDOW; k += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 1));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
        mask |= uint64_t{bits} << k;
    }
    return mask;
}

// Copies `n` (at most 64) bytes in 16-byte blocks: up to BLOCK_OVERSHOOT
// bytes past `n` are loaded and stored, so `in` and `out` must hold n
// rounded up to 16.
inline void copy_blocks(const uint8_t* in, size_t n, uint8_t* out) {
    size_t i = 0;
    do {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        i += 16;
    } while (i < n);
}
#endif

// The number of bytes at the start of `in` (at most `n`) equal to `value`.
inline size_t count_run(const uint8_t* in, size_t n, uint8_t value) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    while (i + 16 <= n) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const auto differ =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, v))) & 0xffffu;
        if (differ != 0) {
            return i + static_cast<size_t>(__builtin_ctz(differ));
        }
        i += 16;
    }
#endif
    while (i < n && in[i] == value) {
        ++i;
    }
    return i;
}
