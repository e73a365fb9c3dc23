// The run-length encoder: the unique shortest coding, whole and in pieces,
// and what the decoder makes of it.
#include <gtest/gtest.h>

#include <random>

#include "mdt/run_decoder.h"
#include "mdt/run_encoder.h"
#include "tests/archive_builder.h"
#include "tests/exact_piece.h"
#include "tests/test_support.h"

namespace {

// Encodes `data` fed in pieces of at most `piece` bytes; each piece, and
// its output room, in an allocation of exactly its size.
Bytes encode(const Bytes& data, size_t piece = SIZE_MAX) {
    RunEncoder e;
    Bytes out;
    size_t i = 0;
    do {
        const size_t n = std::min(piece, data.size() - i);
        const ExactPiece in(data.data() + i, n);
        ExactPiece room(run_encode_bound(n));
        const size_t o = run_encode(e, in.data(), n, room.data());
        EXPECT_LE(o, room.size());
        out.insert(out.end(), room.data(), room.data() + o);
        i += n;
    } while (i < data.size());
    ExactPiece tail(2);
    const size_t t = run_encode_finish(e, tail.data());
    out.insert(out.end(), tail.data(), tail.data() + t);
    return out;
}

Bytes decode(const Bytes& packed, size_t unpacked) {
    RunDecoder d = run_decoder_start(static_cast<int32_t>(packed.size()),
                                     static_cast<int32_t>(unpacked));
    const ExactPiece in(packed.data(), packed.size());
    ExactPiece out(unpacked + 1);
    const RunStep s = run_decoder_step(d, in.data(), in.size(), out.data(), out.size());
    EXPECT_EQ(s.consumed, packed.size());
    EXPECT_TRUE(run_decoder_done(d));
    return Bytes(out.data(), out.data() + s.produced);
}

Bytes repeat(uint8_t value, size_t n) {
    return Bytes(n, value);
}

// The cases where a run's length or the ff start decides the coding.
std::vector<Bytes> edge_contents() {
    std::vector<Bytes> cases = {{}, {0xff}, {0x00}, {0xff, 0xff}, {0x41, 0xff, 0xff, 0x41}};
    for (size_t n : {2, 255, 256, 257, 258, 511, 512, 513, 100000}) {
        cases.push_back(repeat(0x41, n));
        cases.push_back(repeat(0xff, n));
        cases.push_back(concat({{0x10}, repeat(0x20, n), {0x10}}));
    }
    Bytes literals(5000);
    for (size_t i = 0; i < literals.size(); ++i) {
        literals[i] = static_cast<uint8_t>(i * 7 + (i >> 8));  // no two neighbours equal
    }
    cases.push_back(literals);
    cases.push_back(mixed_content(300000, 7));
    return cases;
}

}  // namespace

TEST(RunEncoder, CodesTheExamplesByteForByte) {
    struct Case {
        Bytes in;
        Bytes out;
    };
    Bytes long_run = repeat(0x41, 263);
    const Case cases[] = {
        {{0x41, 0x41, 0x41, 0x41, 0x42}, {0x41, 0x41, 0x02, 0x42}},
        {{0xff, 0xff, 0xff, 0xff, 0x10}, {0xff, 0x03, 0x10}},
        {long_run, {0x41, 0x41, 0xff, 0x41, 0x05}},
        {{0xff}, {0xff, 0x00}},
        {{}, {}},
        {repeat(0x41, 257), {0x41, 0x41, 0xff}},  // 1 + 256: no pair for nothing left
        {{0x00, 0xff, 0x00}, {0x00, 0xff, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(encode(c.in)), hex(c.out)) << hex(c.in);
        // The oracle the other tests hold the encoder to.
        EXPECT_EQ(hex(reference_encode(c.in)), hex(c.out)) << hex(c.in);
    }
}

TEST(RunEncoder, PiecesOfAnySizeGiveTheWholeCodingWhichIsTheShortest) {
    for (const Bytes& content : edge_contents()) {
        const Bytes whole = encode(content);
        // An independent greedy coder: the shortest by construction.
        EXPECT_EQ(whole, reference_encode(content)) << content.size();
        for (size_t piece : {1, 2, 3, 15, 16, 17, 255, 256, 4096}) {
            ASSERT_EQ(encode(content, piece), whole) << content.size() << " in " << piece;
        }
        EXPECT_LE(whole.size(), run_encode_bound(content.size()));
        EXPECT_EQ(decode(whole, content.size()), content) << content.size();
    }
}

TEST(RunEncoder, RandomContentsRoundTripThroughTheDecoder) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        // Few distinct values, so that runs of every length turn up.
        Bytes content(rng() % 3000);
        const unsigned values = 1 + rng() % 4;
        for (uint8_t& b : content) {
            b = static_cast<uint8_t>(0xfd + rng() % values);
        }
        const Bytes packed = encode(content, 1 + rng() % 700);
        ASSERT_EQ(packed, reference_encode(content));
        ASSERT_EQ(decode(packed, content.size()), content);
    }
}

TEST(RunEncoder, EveryShapeOfContentCodesAsTheGreedyCoderInAnyPieces) {
    // Dense shapes take the encoder's windows; the runs of 60 to 70 end
    // around a window's edge, and those of 250 to 260 around a full run.
    const std::vector<std::pair<const char*, ContentShape>> shapes = {
        {"short runs", {1, 3, 2, 5}},       {"mix of 1 to 8", {1, 8, 2, 8}},
        {"runs at a window's edge", {1, 4, 60, 70}}, {"runs at a full run", {1, 4, 250, 260}},
        {"literals at a window's edge", {55, 70, 2, 3}}, {"long runs", {1, 8, 256, 3000}},
    };
    std::mt19937 rng(5);
    for (const auto& [what, shape] : shapes) {
        for (int trial = 0; trial < 6; ++trial) {
            const Bytes content = shaped_content(1000 + rng() % 40000, rng(), shape);
            const Bytes want = reference_encode(content);
            const size_t piece = trial == 0 ? SIZE_MAX : 1 + rng() % 5000;
            ASSERT_EQ(encode(content, piece), want) << what << " in pieces of " << piece;
            ASSERT_EQ(decode(want, content.size()), content) << what;
        }
    }
}
