// The run-length coding read a byte at a time, as plainly as it is defined:
// the one oracle the decoder's fast paths are held to, in the tests and the
// fuzz targets alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The first `packed` of the `n` bytes at `in` are looked at before each code
// only (a marker that is the last packed byte takes the byte after it as its
// count, as an archive's next header gives it), and a run is cut at
// `unpacked` bytes of output.
[[nodiscard]] inline std::vector<uint8_t> reference_decode(const uint8_t* in, size_t n,
                                                           size_t packed, size_t unpacked) {
    std::vector<uint8_t> out;
    uint8_t previous = 0xff;
    size_t i = 0;
    while (i < packed && i < n && out.size() < unpacked) {
        const uint8_t b = in[i++];
        if (b != previous) {
            out.push_back(b);
            previous = b;
            continue;
        }
        if (i == n) {
            break;
        }
        const size_t k = std::min<size_t>(in[i++] + 1U, unpacked - out.size());
        out.insert(out.end(), k, previous);
    }
    return out;
}

[[nodiscard]] inline std::vector<uint8_t> reference_decode(const std::vector<uint8_t>& input,
                                                           size_t packed, size_t unpacked) {
    return reference_decode(input.data(), input.size(), packed, unpacked);
}
