#include "run_decoder.h"

#include "literal_scan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A run this short is stored as one block (only `run` of its bytes count).
constexpr int32_t SHORT_RUN = 16;

void store_short_run(uint8_t* out, uint8_t value) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_set1_epi8(static_cast<char>(value)));
#else
    std::memset(out, value, SHORT_RUN);
#endif
}

}  // namespace

RunDecoder run_decoder_start(int32_t packed, int32_t unpacked) {
    RunDecoder d;
    d.packed = packed;
    d.owed = unpacked;
    return d;
}

RunStep run_decoder_step(RunDecoder& state, const uint8_t* in, size_t in_len, uint8_t* out,
                         size_t out_len) {
    // Worked on in a local copy: every byte stored through `out` may alias
    // the caller's record, which would pin its fields in memory.
    RunDecoder d = state;
    size_t ip = 0;
    size_t op = 0;
    for (;;) {
        if (d.run_left > 0) {
            const size_t n = std::min(static_cast<size_t>(d.run_left), out_len - op);
            std::memset(out + op, d.previous, n);
            op += n;
            d.run_left -= static_cast<int32_t>(n);
            d.owed -= static_cast<int32_t>(n);
            if (d.run_left > 0) {
                break;  // output full
            }
        }
        if (d.awaiting_count) {
            if (ip == in_len) {
                break;
            }
            const int32_t count = in[ip++] + 1;
            ++d.taken;
            d.awaiting_count = false;
            d.run_left = std::min(count, d.owed);  // a run is cut at the unpacked length
            continue;
        }
        if (d.owed <= 0 || d.taken >= d.packed || ip == in_len || op == out_len) {
            break;
        }
        if (in[ip] == d.previous) {
            if (ip + 1 == in_len) {
                ++ip;  // the count comes with the next piece of input
                ++d.taken;
                d.awaiting_count = true;
                continue;
            }
            // Marker and count at hand, the common case: most runs in old
            // data are short (two equal bytes in a row among literals), so
            // they are stored in one go rather than through the run state.
            const int32_t run = std::min(in[ip + 1] + 1, d.owed);  // cut at the unpacked length
            ip += 2;
            d.taken += 2;
            if (run <= SHORT_RUN && out_len - op >= SHORT_RUN) {
                store_short_run(out + op, d.previous);
                op += static_cast<size_t>(run);
                d.owed -= run;
            } else {
                d.run_left = run;
            }
            continue;
        }
        const size_t limit = std::min({in_len - ip, out_len - op, static_cast<size_t>(d.owed),
                                       static_cast<size_t>(d.packed - d.taken)});
        const size_t n = copy_literals(in + ip, limit, out + op);
        d.previous = in[ip + n - 1];
        ip += n;
        op += n;
        d.owed -= static_cast<int32_t>(n);
        d.taken += static_cast<int64_t>(n);
    }
    state = d;
    return RunStep{ip, op};
}
