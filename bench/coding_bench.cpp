// The run-length decoder and encoder from memory to memory, on five shapes
// of content, beside memcpy of the same size and beside a plain loop that
// takes one byte at a time (the baseline the coding must never fall below:
// the tests' reference coder, never in the programs). Reported as bytes of
// unpacked data per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "mdt/run_decoder.h"
#include "mdt/run_encoder.h"
#include "tests/archive_builder.h"

namespace {

constexpr size_t OUTPUT_SIZE = 64 << 20;

// The shapes of the benchmarks' archives (bench/run): long runs, long
// literal stretches, the present mix (mixed_content), short runs between a
// few literals (16-colour bitmaps and tile maps), and a mix of 1 to 8.
enum Shape { LONG_RUNS, LONG_LITERALS, MIX, SHORT_RUNS, MIX_1_8 };

const Bytes& content(Shape shape) {
    static std::map<Shape, Bytes> made;
    auto found = made.find(shape);
    if (found != made.end()) {
        return found->second;
    }
    // The seeds the table has always had, so that its figures compare.
    constexpr uint32_t SEEDS[] = {1001, 1002, 1000, 1003, 1004};
    Bytes data = content_of_shape(CONTENT_SHAPES[shape], OUTPUT_SIZE, SEEDS[shape]);
    return made.emplace(shape, std::move(data)).first->second;
}

void processed(benchmark::State& state, size_t n) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_decode(benchmark::State& state, Shape shape) {
    const Bytes& data = content(shape);
    const Bytes packed = reference_encode(data);
    Bytes out(data.size());
    for (auto _ : state) {
        RunDecoder d = run_decoder_start(static_cast<int32_t>(packed.size()),
                                         static_cast<int32_t>(data.size()));
        const RunStep s = run_decoder_step(d, packed.data(), packed.size(), out.data(), out.size());
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    if (out != data) {
        state.SkipWithError("decoded bytes differ");
    }
    processed(state, data.size());
}

void BM_decode_plain(benchmark::State& state, Shape shape) {
    const Bytes& data = content(shape);
    const Bytes packed = reference_encode(data);
    Bytes out(data.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            reference_decode(packed.data(), packed.size(), packed.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    if (out != data) {
        state.SkipWithError("decoded bytes differ");
    }
    processed(state, data.size());
}

// Encoding in the pieces mdtpack reads, into a buffer with room for each.
void BM_encode(benchmark::State& state, Shape shape) {
    const Bytes& data = content(shape);
    constexpr size_t PIECE = 256 * 1024;
    Bytes out(run_encode_bound(data.size()));
    size_t total = 0;
    for (auto _ : state) {
        RunEncoder e;
        total = 0;
        for (size_t i = 0; i < data.size(); i += PIECE) {
            const size_t n = std::min(PIECE, data.size() - i);
            total += run_encode(e, data.data() + i, n, out.data() + total);
        }
        total += run_encode_finish(e, out.data() + total);
        benchmark::DoNotOptimize(total);
        benchmark::ClobberMemory();
    }
    if (Bytes(out.begin(), out.begin() + static_cast<long>(total)) != reference_encode(data)) {
        state.SkipWithError("encoded bytes differ");
    }
    processed(state, data.size());
}

void BM_encode_plain(benchmark::State& state, Shape shape) {
    const Bytes& data = content(shape);
    Bytes out(run_encode_bound(data.size()));
    size_t total = 0;
    for (auto _ : state) {
        total = reference_encode(data.data(), data.size(), out.data());
        benchmark::DoNotOptimize(total);
        benchmark::ClobberMemory();
    }
    if (Bytes(out.begin(), out.begin() + static_cast<long>(total)) != reference_encode(data)) {
        state.SkipWithError("encoded bytes differ");
    }
    processed(state, data.size());
}

void BM_memcpy(benchmark::State& state) {
    const Bytes& src = content(MIX);
    Bytes out(src.size());
    for (auto _ : state) {
        std::memcpy(out.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    processed(state, src.size());
}

}  // namespace

BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const std::pair<Shape, const char*> shapes[] = {{LONG_RUNS, "long_runs"},
                                                    {LONG_LITERALS, "long_literals"},
                                                    {MIX, "mix"},
                                                    {SHORT_RUNS, "short_runs"},
                                                    {MIX_1_8, "mix_1_8"}};
    for (const auto& [shape, name] : shapes) {
        const std::string n = name;
        benchmark::RegisterBenchmark(("BM_decode/" + n).c_str(), BM_decode, shape)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_decode_plain/" + n).c_str(), BM_decode_plain, shape)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_encode/" + n).c_str(), BM_encode, shape)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_encode_plain/" + n).c_str(), BM_encode_plain, shape)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
