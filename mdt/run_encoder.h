// The shortest run-length coding of a member, made unique by taking the
// longest count first. Going through the bytes, one that differs from the
// previous value (ff before the first byte) is a literal and becomes the
// previous value; a stretch of bytes equal to the previous value becomes a
// pair (value, 255) for each full 256 bytes, then (value, m - 1) for the m
// (1 to 255) left. So 41 41 41 41 42 packs as 41 41 02 42, and a lone ff
// at a member's start as ff 00.
//
// The encoder is resumable: the bytes may arrive in pieces of any size, and
// a run that reaches the end of a piece goes on into the next.
#pragma once

#include <cstddef>
#include <cstdint>

struct RunEncoder {
    uint8_t previous = 0xff;  // the value a run repeats
    uint32_t run = 0;         // bytes of the current run not yet written (0 to 255)
};

// Output room that `run_encode` needs for `n` input bytes: a literal costs
// one byte, a run of one byte two, so at most one and a half per input
// byte, and two more for a run carried in from the piece before.
[[nodiscard]] constexpr size_t run_encode_bound(size_t n) {
    return n + n / 2 + 2;
}

// Encodes `n` bytes into `out` (room for `run_encode_bound(n)` bytes) and
// returns the bytes written. A run still open at the end is kept.
[[nodiscard]] size_t run_encode(RunEncoder& e, const uint8_t* in, size_t n, uint8_t* out);

// Writes the open run, if any, into `out` (room for 2 bytes); returns the
// bytes written. The encoder then starts a member afresh.
[[nodiscard]] size_t run_encode_finish(RunEncoder& e, uint8_t* out);
