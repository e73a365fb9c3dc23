// Fuzz target: the input coded by the run-length encoder (in pieces whose
// size comes from the input) must decode to itself and be byte for byte the
// shortest coding, as the byte-at-a-time encoder makes it; the input read as
// packed bytes must decode, in pieces, as the byte-at-a-time decoder reads
// them; then the input as an original MDT/PAR archive, rebuilt by mdtpack
// (see pack_fuzz.h).
#include <cstdint>
#include <algorithm>
#include <vector>

#include "fuzz/pack_fuzz.h"
#include "mdt/run_decoder.h"
#include "mdt/run_encoder.h"
#include "mdtunpack/unpack_mdt.h"
#include "pack/pack_driver.h"
#include "pack/pack_formats.h"
#include "tests/exact_piece.h"
#include "tests/reference_coder.h"

namespace {

// Each piece the encoder and the decoder are given, input and output, is
// its own allocation of exactly its size, so that a load or store past one
// is seen.
void check_coding(const uint8_t* data, size_t size) {
    const size_t piece = 1 + (size > 0 ? data[0] : 0);
    std::vector<uint8_t> packed;
    RunEncoder e;
    for (size_t i = 0; i < size; i += piece) {
        const size_t len = size - i < piece ? size - i : piece;
        const ExactPiece in(data + i, len);
        ExactPiece room(run_encode_bound(len));
        const size_t o = run_encode(e, in.data(), len, room.data());
        packed.insert(packed.end(), room.data(), room.data() + o);
    }
    ExactPiece tail(2);
    const size_t t = run_encode_finish(e, tail.data());
    packed.insert(packed.end(), tail.data(), tail.data() + t);
    const size_t n = packed.size();
    if (packed != reference_encode(data, size)) {
        fuzz_fail("the coding is not the shortest, as a byte-at-a-time encoder makes it");
    }
    const ExactPiece in(packed.data(), n);
    ExactPiece out(size + 1);
    RunDecoder d = run_decoder_start(static_cast<int32_t>(n), static_cast<int32_t>(size));
    const RunStep s = run_decoder_step(d, in.data(), n, out.data(), out.size());
    if (s.consumed != n || s.produced != size || !std::equal(out.data(), out.data() + size, data)) {
        fuzz_fail("the coding does not decode to its input");
    }
}

// Any bytes as a member's packed data (codings no encoder makes among
// them), fed in pieces whose sizes come from the input, each piece its own
// allocation as above.
void check_decoding(const uint8_t* data, size_t size) {
    if (size < 2) {
        return;
    }
    const size_t in_piece = 1 + data[0] * 16U;
    const size_t out_piece = 1 + data[1] * 64U;
    const size_t limit = size_t{1} << 20;
    const std::vector<uint8_t> want = reference_decode(data, size, size, limit);
    RunDecoder d = run_decoder_start(static_cast<int32_t>(size), static_cast<int32_t>(want.size()));
    std::vector<uint8_t> got;
    size_t ip = 0;
    while (!run_decoder_done(d)) {
        const ExactPiece in(data + ip, std::min(in_piece, size - ip));
        ExactPiece room(out_piece);
        const RunStep s = run_decoder_step(d, in.data(), in.size(), room.data(), room.size());
        if (s.consumed == 0 && s.produced == 0) {
            break;
        }
        ip += s.consumed;
        got.insert(got.end(), room.data(), room.data() + s.produced);
    }
    if (got != want) {
        fuzz_fail("packed bytes decode otherwise than a byte at a time");
    }
}

int unpack(const char* archive, const IoBuffers& io) {
    return unpack_mdt_archive(archive, io);
}

int rebuild(const PackOptions& o) {
    return rebuild_archive(o, MDT_PACK_FORMAT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_coding(data, size);
    check_decoding(data, size);
    fuzz_rebuild(data, size, unpack, rebuild);
    return 0;
}
