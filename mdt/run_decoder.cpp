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

// Codes far from every bound, taken without looking at any: the input's
// end and the member's packed length at least FAST_INPUT bytes away, the
// output's end and the unpacked length at least FAST_OUTPUT, so that whole
// 16-byte blocks may be loaded and stored. The loop carries no state but
// the two positions and the previous value: a literal stretch (up to 16
// bytes) is found with one block compare, a short run is one block store,
// and the next code needs no bound checked, so short alternating stretches
// and runs (bitmaps, tile maps) cost a few cycles each. A run of more than
// 16 bytes ends the loop: the general path writes it with memset, which
// measured faster there. Moves `ip`, `op` and `previous` on as far as it
// goes.
#if defined(__SSE2__)
constexpr size_t FAST_INPUT = 17;          // a block load, and the count after a marker
constexpr size_t FAST_OUTPUT = 16;  // a block store: the runs taken here are short

void decode_far_from_bounds(const uint8_t* in, size_t in_end, uint8_t* out, size_t out_end,
                            size_t& ip_ref, size_t& op_ref, uint8_t& previous_ref) {
    size_t ip = ip_ref;
    size_t op = op_ref;
    uint8_t previous = previous_ref;
    while (ip + FAST_INPUT <= in_end && op + FAST_OUTPUT <= out_end) {
        const uint8_t v = in[ip];
        if (v == previous) {
            const size_t n = in[ip + 1] + size_t{1};
            if (n > static_cast<size_t>(SHORT_RUN)) {
                break;  // a long run: the general path writes it with memset
            }
            store_short_run(out + op, v);
            op += n;
            ip += 2;
            continue;
        }
        // A literal stretch: each byte differs from the one before it (the
        // first from the previous value); it ends before the first byte that
        // equals its predecessor, a marker, or after 16 bytes.
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + ip));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + ip - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + op), here);
        const auto equal =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before))) & 0xfffeu;
        size_t n = 0;
        if (equal != 0) {
            n = static_cast<size_t>(__builtin_ctz(equal));
        } else {
            // A long stretch: on block by block from its 16th byte, as far
            // as the bounds allow.
            const size_t limit = std::min(in_end - (ip + 15), out_end - (op + 15));
            n = 15 + copy_literals(in + ip + 15, limit, out + op + 15);
        }
        op += n;
        ip += n;
        previous = in[ip - 1];
    }
    ip_ref = ip;
    op_ref = op;
    previous_ref = previous;
}
#endif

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
#if defined(__SSE2__)
        // Far from the bounds (and past the first input byte, whose
        // predecessor is not at hand): the tight loop, then on here.
        if (ip > 0) {
            const size_t in_end = std::min(in_len, ip + static_cast<size_t>(d.packed - d.taken));
            const size_t out_end = std::min(out_len, op + static_cast<size_t>(d.owed));
            if (ip + FAST_INPUT <= in_end && op + FAST_OUTPUT <= out_end) {
                const size_t ip0 = ip;
                const size_t op0 = op;
                decode_far_from_bounds(in, in_end, out, out_end, ip, op, d.previous);
                d.taken += static_cast<int64_t>(ip - ip0);
                d.owed -= static_cast<int32_t>(op - op0);
                if (ip != ip0) {
                    continue;  // on from where it stopped
                }
                // It stopped at once, at a long run: that one is taken below.
            }
        }
#endif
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
