// The run-length decoder and encoder from memory to memory, beside memcpy of
// the same size. Reported as bytes of unpacked data per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "archive_builder.h"
#include "run_decoder.h"
#include "run_encoder.h"

namespace {

constexpr size_t OUTPUT_SIZE = 64 << 20;

const Bytes& mixed() {
    static const Bytes data = mixed_content(OUTPUT_SIZE, 1000);
    return data;
}

const Bytes& one_run() {
    static const Bytes data(OUTPUT_SIZE, 0x5a);
    return data;
}

void decode_into(benchmark::State& state, const Bytes& content) {
    const Bytes packed = rle_encode(content);
    Bytes out(content.size());
    for (auto _ : state) {
        RunDecoder d = run_decoder_start(static_cast<int32_t>(packed.size()),
                                         static_cast<int32_t>(content.size()));
        const RunStep s = run_decoder_step(d, packed.data(), packed.size(), out.data(), out.size());
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    if (out != content) {
        state.SkipWithError("decoded bytes differ");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(content.size()));
}

void BM_decode_mixed(benchmark::State& state) {
    decode_into(state, mixed());
}

void BM_decode_one_run(benchmark::State& state) {
    decode_into(state, one_run());
}

// Encoding in the pieces mdtpack reads, into a buffer with room for each.
void encode(benchmark::State& state, const Bytes& content) {
    constexpr size_t PIECE = 256 * 1024;
    Bytes out(run_encode_bound(content.size()));
    size_t total = 0;
    for (auto _ : state) {
        RunEncoder e;
        total = 0;
        for (size_t i = 0; i < content.size(); i += PIECE) {
            const size_t n = std::min(PIECE, content.size() - i);
            total += run_encode(e, content.data() + i, n, out.data() + total);
        }
        total += run_encode_finish(e, out.data() + total);
        benchmark::DoNotOptimize(total);
        benchmark::ClobberMemory();
    }
    if (Bytes(out.begin(), out.begin() + static_cast<long>(total)) != rle_encode(content)) {
        state.SkipWithError("encoded bytes differ");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(content.size()));
}

void BM_encode_mixed(benchmark::State& state) {
    encode(state, mixed());
}

void BM_encode_one_run(benchmark::State& state) {
    encode(state, one_run());
}

void BM_memcpy(benchmark::State& state) {
    const Bytes& src = mixed();
    Bytes out(src.size());
    for (auto _ : state) {
        std::memcpy(out.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(src.size()));
}

}  // namespace

BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_one_run)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode_mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode_one_run)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
