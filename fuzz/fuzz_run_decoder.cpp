// Fuzz target: run_decoder_step alone. The first 8 bytes choose the
// pieces and the lengths, the rest are packed bytes (and the archive bytes
// after them). Each input and output piece is its own allocation of
// exactly its size, so that a load or store past one is seen; what comes
// out must be what a byte-at-a-time decoder gives.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mdt/run_decoder.h"
#include "tests/exact_piece.h"
#include "tests/reference_coder.h"

namespace {

// Piece sizes from 1 to 2^scale, drawn from the input's seed.
struct PieceSizes {
    uint64_t state;
    unsigned scale;
    size_t next() {
        state = state * 6364136223846793005U + 1442695040888963407U;
        return 1 + static_cast<size_t>((state >> 33) & ((uint64_t{1} << scale) - 1));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) {
        return 0;
    }
    const uint8_t* packed_bytes = data + 8;
    const size_t n = size - 8;
    // The packed length: all the bytes, or a part, or more than there are;
    // the unpacked length: what they decode to, or a part, or more.
    const size_t packed = data[2] < 128 ? n : n * (data[2] - 128U) / 64U;
    const size_t whole = reference_decode(packed_bytes, n, packed, size_t{1} << 24).size();
    const size_t unpacked = data[3] < 128 ? whole : whole * (data[3] - 128U) / 64U;
    const std::vector<uint8_t> want = reference_decode(packed_bytes, n, packed, unpacked);
    const uint64_t seed = data[4] | uint64_t{data[5]} << 8 | uint64_t{data[6]} << 16 |
                          uint64_t{data[7]} << 24;
    PieceSizes in_sizes{seed, data[0] % 18U};
    PieceSizes out_sizes{~seed, data[1] % 18U};

    RunDecoder d = run_decoder_start(static_cast<int32_t>(packed), static_cast<int32_t>(unpacked));
    std::vector<uint8_t> got;
    size_t ip = 0;
    while (!run_decoder_done(d)) {
        const ExactPiece in(packed_bytes + ip, std::min(in_sizes.next(), n - ip));
        ExactPiece out(out_sizes.next());
        const RunStep s = run_decoder_step(d, in.data(), in.size(), out.data(), out.size());
        if (s.consumed > in.size() || s.produced > out.size()) {
            fuzz_fail("a step used more than it was given");
        }
        if (s.consumed == 0 && s.produced == 0) {
            if (in.size() != 0) {
                fuzz_fail("a step with input and room did nothing");
            }
            break;  // input used up
        }
        ip += s.consumed;
        got.insert(got.end(), out.data(), out.data() + s.produced);
    }
    if (got != want) {
        fuzz_fail("packed bytes in pieces decode otherwise than a byte at a time");
    }
    if (ip > packed + 1) {
        fuzz_fail("read past the packed length and a count");
    }
    return 0;
}
