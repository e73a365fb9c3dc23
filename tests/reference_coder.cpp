/*
 * Vector-returning wrappers over the header's plain run-length loops; the overloads taking a
 * vector forward to the pointer forms.
 */
#include "tests/reference_coder.h"

std::vector<uint8_t> reference_decode(const uint8_t* in, size_t n, size_t packed,
                                      size_t unpacked) {
    std::vector<uint8_t> out;
    // The index can be dropped because bytes arrive in output order.
    reference_coder::decode(in, n, packed,
                            [&out](size_t, uint8_t value) { out.push_back(value); }, unpacked);
    return out;
}

std::vector<uint8_t> reference_decode(const std::vector<uint8_t>& input, size_t packed,
                                      size_t unpacked) {
    return reference_decode(input.data(), input.size(), packed, unpacked);
}

std::vector<uint8_t> reference_encode(const uint8_t* in, size_t n) {
    // Worst case first, then shrunk: a lone ff codes as ff 00, filling the bound of 2.
    std::vector<uint8_t> out(reference_encode_bound(n));
    out.resize(reference_encode(in, n, out.data()));
    return out;
}

std::vector<uint8_t> reference_encode(const std::vector<uint8_t>& data) {
    return reference_encode(data.data(), data.size());
}
