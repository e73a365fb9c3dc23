// The buffers of a run. The unpackers use two: one for the archive, one
// for the member file being written; tests pass tiny ones to show that no
// result depends on where a buffer boundary falls. A packing run holds
// three of its own (pack/pack_run.h). Memory stays a small constant
// whatever an archive holds; a program touches only the parts it uses.
#pragma once

#include <cstddef>
#include <cstdint>

struct IoBuffers {
    uint8_t* in;
    size_t in_cap;   // at least 2
    uint8_t* out;
    size_t out_cap;  // at least 1
};

// Large enough that each system call moves a worthwhile block, small enough
// that memory stays a small constant whatever the archive holds. Measured on
// bench/run's big coded set: writes of 1 MiB beat 128 KiB by some 10 %,
// 2 MiB lose again (the block no longer stays in cache between the decoder
// and the write); the read size hardly matters.
inline constexpr size_t IO_INPUT_SIZE = size_t{128} * 1024;
inline constexpr size_t IO_OUTPUT_SIZE = size_t{1024} * 1024;

[[nodiscard]] IoBuffers default_io_buffers();

// A packing run's: pieces of the files and of an original are read into `in`,
// the archive is written through `out` (which also reads an original while
// nothing is written yet), and `scratch` holds a second piece, for
// comparing and for walking an original.
struct PackBuffers {
    uint8_t* in;
    size_t in_cap;
    uint8_t* out;
    size_t out_cap;
    uint8_t* scratch;
    size_t scratch_cap;
};

inline constexpr size_t PACK_INPUT_SIZE = size_t{1024} * 1024;
inline constexpr size_t PACK_SCRATCH_SIZE = size_t{256} * 1024;
