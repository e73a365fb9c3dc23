// The run-length decoder, from memory to memory, whole and in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "mdt/run_decoder.h"
#include "tests/archive_builder.h"
#include "tests/exact_piece.h"
#include "tests/test_support.h"

namespace {

// Decodes `packed` with the given lengths, feeding at most `in_piece` input
// bytes and `out_piece` bytes of output room per step, each piece in an
// allocation of exactly its size (freed after its step), so that a load or
// store past either is seen. Extra input behind the packed bytes is
// available, as the next archive bytes are.
Bytes decode(const Bytes& input, int32_t packed, int32_t unpacked, size_t in_piece = SIZE_MAX,
             size_t out_piece = SIZE_MAX) {
    RunDecoder d = run_decoder_start(packed, unpacked);
    Bytes out;
    size_t ip = 0;
    while (!run_decoder_done(d)) {
        const ExactPiece in(input.data() + ip, std::min(in_piece, input.size() - ip));
        ExactPiece room(std::min<size_t>(out_piece, 1 << 20));
        const RunStep s = run_decoder_step(d, in.data(), in.size(), room.data(), room.size());
        if (s.consumed == 0 && s.produced == 0) {
            break;  // input used up
        }
        ip += s.consumed;
        out.insert(out.end(), room.data(), room.data() + s.produced);
    }
    return out;
}

Bytes repeat(uint8_t value, size_t n) {
    return Bytes(n, value);
}

struct Case {
    const char* what;
    Bytes packed_bytes;
    int32_t packed;  // -1: the size of packed_bytes
    int32_t unpacked;
    Bytes expected;
};

std::vector<Case> cases() {
    Bytes long_run = repeat(0x41, 263);
    return {
        {"literals", {0x41, 0x42, 0x43}, -1, 100, {0x41, 0x42, 0x43}},
        {"run of four", {0x41, 0x41, 0x02, 0x42}, -1, 100, {0x41, 0x41, 0x41, 0x41, 0x42}},
        {"run count zero", {0x41, 0x41, 0x00}, -1, 100, {0x41, 0x41}},
        {"leading ff is a marker", {0xff, 0x03, 0x10}, -1, 100, {0xff, 0xff, 0xff, 0xff, 0x10}},
        {"two run codes", {0x41, 0x41, 0xff, 0x41, 0x05}, -1, 1000, long_run},
        {"byte after a run is a marker", {0x41, 0x41, 0x00, 0x41, 0x00}, -1, 100,
         {0x41, 0x41, 0x41}},
        {"unpacked length zero", {0x41, 0x42}, -1, 0, {}},
        {"packed length zero", {0x41, 0x42}, 0, 10, {}},
        {"run cut at unpacked length", {0x41, 0x41, 0x09, 0x42}, -1, 4, repeat(0x41, 4)},
        {"literals cut at unpacked length", {0x41, 0x42, 0x43}, -1, 2, {0x41, 0x42}},
        {"packed bytes run out first", {0x41, 0x42, 0x43, 0x44}, 2, 10, {0x41, 0x42}},
        {"last packed byte a marker takes the next byte", {0x41, 0x41, 0x03}, 2, 10,
         repeat(0x41, 5)},
        {"marker without a count byte writes nothing", {0x41, 0x41}, 2, 10, {0x41}},
        {"negative packed length", {0x41}, INT32_MIN, 10, {}},
        {"negative unpacked length", {0x41}, 1, -1, {}},
        {"ff run after literals", {0x10, 0xff, 0xff, 0x01}, -1, 100, {0x10, 0xff, 0xff, 0xff}},
    };
}

}  // namespace

TEST(RunDecoder, DecodesTheCodesWholeAndInEveryPieceSize) {
    for (const Case& c : cases()) {
        const int32_t packed = c.packed < 0 && c.packed != INT32_MIN
                                   ? static_cast<int32_t>(c.packed_bytes.size())
                                   : c.packed;
        EXPECT_EQ(decode(c.packed_bytes, packed, c.unpacked), c.expected) << c.what;
        // The oracle the other tests hold the decoder to (lengths as sizes).
        EXPECT_EQ(reference_decode(c.packed_bytes, static_cast<size_t>(std::max(packed, 0)),
                                   static_cast<size_t>(std::max(c.unpacked, 0))),
                  c.expected)
            << c.what;
        // A code split between input pieces, a run split between output pieces.
        for (size_t in_piece = 1; in_piece <= 3; ++in_piece) {
            for (size_t out_piece = 1; out_piece <= 3; ++out_piece) {
                EXPECT_EQ(decode(c.packed_bytes, packed, c.unpacked, in_piece, out_piece),
                          c.expected)
                    << c.what << " in " << in_piece << " out " << out_piece;
            }
        }
    }
}

TEST(RunDecoder, RoundTripsTheShortestCodingOfMixedContent) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        Bytes data = mixed_content(1 + rng() % 20000, static_cast<uint32_t>(trial));
        // Sprinkle ff and long runs, the codes' awkward corners.
        for (size_t i = 0; i < data.size(); i += 1 + rng() % 97) {
            data[i] = (rng() & 1) ? 0xff : data[i > 0 ? i - 1 : 0];
        }
        const Bytes packed = reference_encode(data);
        const auto plen = static_cast<int32_t>(packed.size());
        const auto ulen = static_cast<int32_t>(data.size());
        ASSERT_EQ(decode(packed, plen, ulen), data) << trial;
        const size_t in_piece = 1 + rng() % 300;
        const size_t out_piece = 1 + rng() % 300;
        ASSERT_EQ(decode(packed, plen, ulen, in_piece, out_piece), data) << trial;
    }
}

TEST(RunDecoder, LiteralScanFindsEveryMarkerPosition) {
    // The word-at-a-time scan must stop exactly at a marker in any lane.
    for (size_t at = 1; at < 40; ++at) {
        Bytes data;
        for (size_t i = 0; i < 48; ++i) {
            data.push_back(static_cast<uint8_t>(i * 7 + 1));
        }
        data[at] = data[at - 1];
        EXPECT_EQ(decode(reference_encode(data), static_cast<int32_t>(reference_encode(data).size()), 48),
                  data)
            << at;
    }
}

TEST(RunDecoder, EveryShapeOfContentDecodesAsDefinedWithLengthsThatCutItShort) {
    // Long stretches of codes far from every bound take the decoder's fast
    // path; the cuts put each bound (packed length, unpacked length, input
    // end, output room) inside them.
    const std::vector<std::pair<const char*, ContentShape>> shapes = {
        {"short runs", {1, 3, 2, 5}},        {"mix of 1 to 8", {1, 8, 2, 8}},
        {"long runs", {1, 8, 256, 3000}},     {"long literals", {100, 5000, 2, 3}},
        {"runs of 16 and 17", {1, 2, 16, 18}},
        // Windows left at a long stretch, then a short one near a piece's
        // end: the window then read must stay inside the piece.
        {"literals at a window's edge after short groups", {1, 40, 2, 3}},
    };
    std::mt19937 rng(11);
    for (const auto& [what, shape] : shapes) {
        for (int trial = 0; trial < 12; ++trial) {
            const Bytes data = shaped_content(2000 + rng() % 30000, rng(), shape);
            Bytes packed = reference_encode(data);
            const size_t whole = packed.size();
            append(packed, Bytes{0x00, 0x41, 0x41, 0x07});  // the next archive bytes
            const size_t plen = trial % 3 == 0 ? whole : rng() % (whole + 1);
            const size_t ulen = trial % 2 == 0 ? data.size() : rng() % (data.size() + 1);
            const Bytes want = reference_decode(packed, plen, ulen);
            const std::string at = std::string(what) + " trial " + std::to_string(trial);
            ASSERT_EQ(decode(packed, static_cast<int32_t>(plen), static_cast<int32_t>(ulen)), want)
                << at;
            const size_t in_piece = 1 + rng() % 5000;
            const size_t out_piece = 1 + rng() % 5000;
            ASSERT_EQ(decode(packed, static_cast<int32_t>(plen), static_cast<int32_t>(ulen), in_piece,
                             out_piece),
                      want)
                << at << " pieces " << in_piece << "/" << out_piece;
        }
    }
}

TEST(RunDecoder, ArbitraryPackedBytesDecodeAsDefined) {
    // Codings no encoder makes: a run right after a run of the same value,
    // counts of every size, full runs (ff) in a row, markers in every lane of
    // a window. Few distinct values make them all common.
    std::mt19937 rng(29);
    for (int trial = 0; trial < 40; ++trial) {
        Bytes packed(3000 + rng() % 20000);
        const uint8_t values[] = {0x41, 0x42, 0xff, static_cast<uint8_t>(rng())};
        for (uint8_t& b : packed) {
            b = rng() % 10 == 0 ? static_cast<uint8_t>(rng()) : values[rng() % 4];
        }
        const Bytes want = reference_decode(packed, packed.size(), SIZE_MAX / 2);
        const auto plen = static_cast<int32_t>(packed.size());
        const auto ulen = static_cast<int32_t>(want.size());
        ASSERT_EQ(decode(packed, plen, ulen), want) << trial;
        const size_t out_piece = 1 + rng() % 3000;
        ASSERT_EQ(decode(packed, plen, ulen, 1 + rng() % 3000, out_piece), want)
            << trial << " out piece " << out_piece;
        const auto cut = static_cast<int32_t>(rng() % want.size());
        ASSERT_EQ(decode(packed, plen, cut), reference_decode(packed, packed.size(), cut)) << trial;
    }
}

TEST(RunDecoder, DenseCodesStayInsidePiecesThatEndAnywhere) {
    // Stretches of up to 40 literals among short groups, in pieces of every
    // size from 100 to 400 bytes: a piece ends at each code in turn, some
    // where a window meets a stretch that ends near the window's edge.
    const Bytes data = shaped_content(20000, 3, {1, 40, 2, 3});
    const Bytes packed = reference_encode(data);
    const auto plen = static_cast<int32_t>(packed.size());
    const auto ulen = static_cast<int32_t>(data.size());
    for (size_t in_piece = 100; in_piece <= 400; ++in_piece) {
        ASSERT_EQ(decode(packed, plen, ulen, in_piece, 4096), data) << in_piece;
    }
}

TEST(RunDecoder, AWindowNearAPiecesEndStaysInsideIt) {
    // Many short groups, a long stretch, then a short one that takes the
    // decoder into a window 65 bytes before the end of a reader's 1 MiB,
    // where a stretch is copied in blocks up to 13 bytes past that end.
    const Bytes archive = window_edge_archive();
    const Bytes packed(archive.begin() + 32, archive.end());
    const size_t first_piece = (size_t{1} << 20) - 32;
    const Bytes want = reference_decode(packed, packed.size(), size_t{4} << 20);
    const auto plen = static_cast<int32_t>(packed.size());
    EXPECT_EQ(decode(packed, plen, 4 << 20, first_piece), want);
    EXPECT_EQ(decode(packed, plen, 4 << 20, first_piece, 4096), want);
}
