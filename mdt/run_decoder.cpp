#include "mdt/run_decoder.h"

#include "mdt/coding_margins.h"
#include "mdt/literal_scan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A run of at most SHORT_RUN bytes, stored as one block.
void store_short_run(uint8_t* out, uint8_t value) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_set1_epi8(static_cast<char>(value)));
#else
    std::memset(out, value, SHORT_RUN);
#endif
}

// Codes far from every bound, taken without looking at any: the input's
// end and the member's packed length at least DECODE_FAST_INPUT bytes
// away, the output's end and the unpacked length at least
// DECODE_FAST_OUTPUT, so that whole blocks may be loaded and stored (the
// margins' parts are in coding_margins.h). Two ways of finding where a
// literal stretch ends, each where it is the faster:
//  - one code at a time, a block compare per stretch: long stretches, as
//    in most data, are then copied block by block with no setup;
//  - where a stretch is short, codes are dense (bitmaps, tile maps: runs of
//    2 to 5 bytes between a few literals), and a window of 64 packed bytes
//    is read at once as a mask of "equal to the byte before"; each stretch's
//    end is then found by bit operations, with no load on the way from code
//    to code, and a stretch with the run after it costs a few cycles.
// A run longer than 16 bytes is written with memset. Moves on as far as it
// goes, always to the start of a code.
#if defined(__SSE2__)
// A code starting past this reads the next window.
constexpr size_t REFILL = EQUALITY_WINDOW - BLOCK;
static_assert(REFILL + RUN_CODE <= EQUALITY_WINDOW);
constexpr size_t FULL_RUN = 256;  // the most one run code repeats

struct FastEnd {
    const uint8_t* in;
    uint8_t* out;
    uint8_t previous;
};

// Takes the run code at `ip` (its marker equals `value`) into `op`, and
// moves both on; false, with nothing taken, when a long run finds too
// little room. A long run is coded as pairs (value, ff), one per 256 bytes:
// those that follow are joined on, so that the run is one memset of a
// length the compiler cannot bound (it then calls the library's rather than
// an inline loop, which measured slower).
bool take_run(const uint8_t*& ip, uint8_t*& op, const uint8_t* in_end, const uint8_t* out_end,
              uint8_t value) {
    size_t n = ip[1] + size_t{1};
    const uint8_t* next = ip + 2;
    if (n <= SHORT_RUN) {
        store_short_run(op, value);
    } else {
        // Signed: in a window, `op` may already be past the end a long run
        // must keep clear of.
        const ptrdiff_t room = out_end - op;
        if (static_cast<ptrdiff_t>(n) > room) {
            return false;
        }
        if (n == FULL_RUN) {
            while (in_end - next >= 2 && next[0] == value && next[1] == 0xff &&
                   static_cast<ptrdiff_t>(n + FULL_RUN) <= room) {
                n += FULL_RUN;
                next += 2;
            }
        }
        std::memset(op, value, n);
    }
    ip = next;
    op += n;
    return true;
}

// Kept out of line, so that its many live values keep their registers.
[[gnu::noinline]] FastEnd decode_far_from_bounds(const uint8_t* ip, const uint8_t* in_end,
                                                 uint8_t* op, uint8_t* out_end, uint8_t previous) {
    const uint8_t* const last_code = in_end - DECODE_FAST_INPUT;
    const uint8_t* const last_out = out_end - DECODE_FAST_OUTPUT;
    for (;;) {
        // One code at a time.
        for (;;) {
            if (ip > last_code || op > last_out) {
                return FastEnd{ip, op, previous};
            }
            if (*ip == previous) {
                if (!take_run(ip, op, in_end, out_end, previous)) {
                    return FastEnd{ip, op, previous};
                }
                continue;
            }
            // A literal stretch: each byte differs from the one before it (the
            // first from the previous value); it ends before the first byte
            // that equals its predecessor, a marker. Its first block is looked
            // at here, telling a short stretch from a long one in one step:
            // copy_literals from the start, then a look at the length, measured
            // some 6 % slower on the mix and on short runs.
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ip));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ip - 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(op), here);
            const auto equal =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before))) & 0xfffeu;
            if (equal == 0) {
                const auto limit =
                    static_cast<size_t>(std::min(in_end - (ip + 15), out_end - (op + 15)));
                const size_t n = 15 + copy_literals(ip + 15, limit, op + 15);
                ip += n;
                op += n;
                previous = ip[-1];
                continue;
            }
            // A short stretch (at most SHORT_STRETCH bytes): dense codes, on
            // by windows from its end, which the input's margin allows for.
            const auto n = static_cast<size_t>(__builtin_ctz(equal));
            ip += n;
            op += n;
            previous = ip[-1];
            break;
        }
        // By windows, from a marker, until a stretch leaves the window. The
        // room is looked at once a window: a long run must leave a window's
        // worth, and the short ones need no look.
        if (static_cast<size_t>(out_end - op) < DECODE_WINDOW_OUTPUT) {
            continue;
        }
        const uint8_t* const window_out_end = out_end - DECODE_WINDOW_OUTPUT;
        const uint8_t* p = ip;  // the window; p[-1] is readable
        size_t at = 0;          // the next code, in the window
        uint64_t equal = equal_to_byte_before(p);
        for (;;) {
            if (at > REFILL) {
                if (p + at > last_code || op > window_out_end) {
                    break;
                }
                p += at;
                at = 0;
                equal = equal_to_byte_before(p);
            }
            if (p[at] == previous) {  // a run after a run
                const uint8_t* code = p + at;
                if (!take_run(code, op, in_end, window_out_end, previous)) {
                    break;
                }
                at = static_cast<size_t>(code - p);
                continue;
            }
            const uint64_t later = equal & (~uint64_t{1} << at);
            if (later == 0) {
                break;  // a stretch past the window
            }
            const size_t marker = static_cast<unsigned>(__builtin_ctzll(later));
            copy_blocks(p + at, marker - at, op);
            op += marker - at;
            previous = p[marker];
            at = marker;
            const uint8_t* code = p + marker;
            if (!take_run(code, op, in_end, window_out_end, previous)) {
                break;
            }
            at = static_cast<size_t>(code - p);
        }
        ip = p + at;
    }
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
            if (ip + DECODE_FAST_INPUT <= in_end && op + DECODE_FAST_OUTPUT <= out_end) {
                const FastEnd end = decode_far_from_bounds(in + ip, in + in_end, out + op,
                                                           out + out_end, d.previous);
                const auto used = static_cast<size_t>(end.in - (in + ip));
                const auto made = static_cast<size_t>(end.out - (out + op));
                ip += used;
                op += made;
                d.taken += static_cast<int64_t>(used);
                d.owed -= static_cast<int32_t>(made);
                d.previous = end.previous;
                if (used != 0) {
                    continue;  // on from where it stopped
                }
                // It stopped at once, at a long run with too little room: that
                // one is taken below.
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
            if (run <= static_cast<int32_t>(SHORT_RUN) && out_len - op >= SHORT_RUN) {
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
