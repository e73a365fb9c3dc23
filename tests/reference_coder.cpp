#include "tests/reference_coder.h"

#include <algorithm>

namespace {

// One loop for both outputs: `put(value, count)` appends a literal or a run.
template <typename Put>
void decode(const uint8_t* in, size_t n, size_t packed, size_t unpacked, Put put) {
    uint8_t previous = 0xff;
    size_t i = 0;
    size_t o = 0;
    while (i < packed && i < n && o < unpacked) {
        const uint8_t b = in[i++];
        if (b != previous) {
            put(b, 1);
            ++o;
            previous = b;
            continue;
        }
        if (i == n) {
            break;
        }
        const size_t k = std::min<size_t>(in[i++] + 1U, unpacked - o);
        put(previous, k);
        o += k;
    }
}

}  // namespace

size_t reference_decode(const uint8_t* in, size_t n, size_t packed, uint8_t* out,
                        size_t unpacked) {
    size_t o = 0;
    decode(in, n, packed, unpacked, [&](uint8_t value, size_t k) {
        for (size_t j = 0; j < k; ++j) {
            out[o++] = value;
        }
    });
    return o;
}

std::vector<uint8_t> reference_decode(const uint8_t* in, size_t n, size_t packed,
                                      size_t unpacked) {
    std::vector<uint8_t> out;
    decode(in, n, packed, unpacked,
           [&](uint8_t value, size_t k) { out.insert(out.end(), k, value); });
    return out;
}

std::vector<uint8_t> reference_decode(const std::vector<uint8_t>& input, size_t packed,
                                      size_t unpacked) {
    return reference_decode(input.data(), input.size(), packed, unpacked);
}

size_t reference_encode(const uint8_t* in, size_t n, uint8_t* out) {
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

std::vector<uint8_t> reference_encode(const uint8_t* in, size_t n) {
    std::vector<uint8_t> out(reference_encode_bound(n));
    out.resize(reference_encode(in, n, out.data()));
    return out;
}

std::vector<uint8_t> reference_encode(const std::vector<uint8_t>& data) {
    return reference_encode(data.data(), data.size());
}
