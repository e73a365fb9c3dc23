// The two buffers a run needs: one for the archive, one for the member file
// being written. The programs use fixed ones; tests pass tiny ones to show
// that no result depends on where a buffer boundary falls.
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
// the big MDT set (bench/run): writes of 1 MiB beat 128 KiB by some 10 %,
// 2 MiB lose again (the block no longer stays in cache between the decoder
// and the write); the read size hardly matters.
inline constexpr size_t IO_INPUT_SIZE = size_t{128} * 1024;
inline constexpr size_t IO_OUTPUT_SIZE = size_t{1024} * 1024;

[[nodiscard]] IoBuffers default_io_buffers();
