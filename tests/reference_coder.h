// The run-length coding read and written a byte at a time, as plainly as it
// is defined: the one oracle the coders' fast paths are held to, in the
// tests, the fuzz targets and the benchmark alike (its plain loop).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference_coder {

// The one loop of both forms: `put(at, value)` writes output byte `at`.
template <typename Put>
size_t decode(const uint8_t* in, size_t n, size_t packed, Put put, size_t unpacked) {
    uint8_t previous = 0xff;
    const size_t end = std::min(n, packed);
    size_t i = 0;
    size_t o = 0;
    while (i < end && o < unpacked) {
        const uint8_t b = in[i++];
        if (b != previous) {
            put(o++, b);
            previous = b;
            continue;
        }
        if (i == n) {
            break;
        }
        const size_t k = std::min<size_t>(in[i++] + 1U, unpacked - o);
        for (size_t j = 0; j < k; ++j) {
            put(o++, previous);
        }
    }
    return o;
}

}  // namespace reference_coder

// Decodes into `out` (room for `unpacked` bytes) and returns the bytes
// written. The first `packed` of the `n` bytes at `in` are looked at before
// each code only (a marker that is the last packed byte takes the byte after
// it as its count, as an archive's next header gives it), and a run is cut
// at `unpacked` bytes of output. Inline, as the encoder below: the
// benchmark's plain loops are compiled into it as they always were, so that
// their figures compare with the earlier ones.
inline size_t reference_decode(const uint8_t* in, size_t n, size_t packed, uint8_t* out,
                               size_t unpacked) {
    return reference_coder::decode(
        in, n, packed, [out](size_t at, uint8_t value) { out[at] = value; }, unpacked);
}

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
inline size_t reference_encode(const uint8_t* in, size_t n, uint8_t* out) {
    uint8_t previous = 0xff;
    size_t run = 0;
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        if (in[i] == previous) {
            if (++run == 256) {
                out[o++] = previous;
                out[o++] = 0xff;
                run = 0;
            }
            continue;
        }
        if (run > 0) {
            out[o++] = previous;
            out[o++] = static_cast<uint8_t>(run - 1);
            run = 0;
        }
        out[o++] = in[i];
        previous = in[i];
    }
    if (run > 0) {
        out[o++] = previous;
        out[o++] = static_cast<uint8_t>(run - 1);
    }
    return o;
}
[[nodiscard]] constexpr size_t reference_encode_bound(size_t n) {
    return n + n / 2 + 1;  // a lone repeat costs two bytes for one
}
[[nodiscard]] std::vector<uint8_t> reference_encode(const uint8_t* in, size_t n);
[[nodiscard]] std::vector<uint8_t> reference_encode(const std::vector<uint8_t>& data);
