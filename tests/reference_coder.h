// The run-length coding read and written a byte at a time, as plainly as it
// is defined: the one oracle the coders' fast paths are held to, in the
// tests, the fuzz targets and the benchmark alike (its plain loop).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes into `out` (room for `unpacked` bytes) and returns the bytes
// written. The first `packed` of the `n` bytes at `in` are looked at before
// each code only (a marker that is the last packed byte takes the byte after
// it as its count, as an archive's next header gives it), and a run is cut
// at `unpacked` bytes of output.
size_t reference_decode(const uint8_t* in, size_t n, size_t packed, uint8_t* out,
                        size_t unpacked);

// The same, into a vector of what comes out (`unpacked` may be far more).
[[nodiscard]] std::vector<uint8_t> reference_decode(const uint8_t* in, size_t n, size_t packed,
                                                    size_t unpacked);
[[nodiscard]] std::vector<uint8_t> reference_decode(const std::vector<uint8_t>& input,
                                                    size_t packed, size_t unpacked);

// The shortest coding, which is unique when the longest count is taken
// first: a byte that differs from the previous value (ff at the start) is a
// literal; each further byte equal to it adds to a run, written as (value,
// 255) at 256 bytes and as (value, m - 1) for the m left at its end. Writes
// into `out` (room for `reference_encode_bound(n)`), returns the bytes written.
size_t reference_encode(const uint8_t* in, size_t n, uint8_t* out);
[[nodiscard]] constexpr size_t reference_encode_bound(size_t n) {
    return n + n / 2 + 1;  // a lone repeat costs two bytes for one
}
[[nodiscard]] std::vector<uint8_t> reference_encode(const uint8_t* in, size_t n);
[[nodiscard]] std::vector<uint8_t> reference_encode(const std::vector<uint8_t>& data);
