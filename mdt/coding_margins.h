// How far the run-length coders' fast paths keep from the ends of their
// input and output. They load and store whole blocks ahead of their
// checks, so each margin is made here of the parts that reach past a code:
// whatever the bytes, no load or store falls outside the caller's input
// and output. The fast paths check against these constants and no others.
#pragma once

#include <algorithm>
#include <cstddef>

// The parts.
// The bytes one load or store moves.
inline constexpr size_t BLOCK = 16;
// A stretch copied in whole blocks (copy_blocks, copy_literals) loads and
// stores up to this many bytes past its end.
inline constexpr size_t BLOCK_OVERSHOOT = BLOCK - 1;
// The bytes one look compares with the bytes before them (and p[-1]).
inline constexpr size_t EQUALITY_WINDOW = 64;
// The decoder's longest short stretch: its first block holds its end, and
// the decoder then goes on by windows with no look at the input's end.
inline constexpr size_t SHORT_STRETCH = BLOCK - 1;
// A run this short is stored as one block, of which only the run counts:
// up to this many bytes past a run of one.
inline constexpr size_t SHORT_RUN = BLOCK;
inline constexpr size_t RUN_STORE_OVERSHOOT = SHORT_RUN - 1;
inline constexpr size_t RUN_CODE = 2;  // marker and count

// The decoder.
// A window at p loads p[-1] to p[EQUALITY_WINDOW - 1]; every stretch it
// copies ends inside it, copied in blocks.
inline constexpr size_t DECODE_WINDOW_INPUT = EQUALITY_WINDOW + BLOCK_OVERSHOOT;
// One code at a time from this far before the end: a stretch's first block
// (p[-1] to p[BLOCK - 1]) or a run code; a short stretch, then the window
// at its end. Windows are refilled against the same bound.
inline constexpr size_t DECODE_FAST_INPUT = SHORT_STRETCH + DECODE_WINDOW_INPUT;
static_assert(DECODE_FAST_INPUT >= BLOCK && DECODE_FAST_INPUT >= RUN_CODE);
// Output, one code at a time: a stretch's first block, a short run's block.
inline constexpr size_t DECODE_FAST_OUTPUT = std::max(BLOCK, SHORT_RUN);
// A window's codes lie in its EQUALITY_WINDOW bytes and the count after the
// last; short runs write at most SHORT_RUN for each RUN_CODE bytes of them
// (a literal one), and the last store overshoots. A long run keeps this
// much room for the rest of the window on its own.
inline constexpr size_t DECODE_WINDOW_OUTPUT = (EQUALITY_WINDOW + 1) * (SHORT_RUN / RUN_CODE) +
                                               std::max(BLOCK_OVERSHOOT, RUN_STORE_OVERSHOOT);
static_assert(SHORT_RUN / RUN_CODE >= 1 && DECODE_WINDOW_OUTPUT >= DECODE_FAST_OUTPUT);

// The encoder.
// A window at p loads p[-1] to p[EQUALITY_WINDOW - 1], and the stretches
// before its runs (each ends before p[EQUALITY_WINDOW - 1]) are copied in
// blocks.
inline constexpr size_t ENCODE_WINDOW_INPUT = EQUALITY_WINDOW + BLOCK_OVERSHOOT;
// The output room (run_encode_bound) keeps at least one byte per input
// byte left, and at least ENCODE_WINDOW_INPUT - EQUALITY_WINDOW + 1 input
// bytes lie past a copied stretch: room for the blocks' overshoot.
static_assert(ENCODE_WINDOW_INPUT - EQUALITY_WINDOW + 1 >= BLOCK_OVERSHOOT);
