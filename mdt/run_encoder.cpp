#include "mdt/run_encoder.h"

#include "mdt/coding_margins.h"
#include "mdt/literal_scan.h"

namespace {

constexpr uint32_t FULL_RUN = 256;  // the most one (value, count) pair repeats

#if defined(__SSE2__)
// Dense content (bitmaps, tile maps: runs of 2 to 5 bytes between a few
// literals) by windows of 64 bytes read as one mask of "equal to the byte
// before": a literal stretch is where the mask is clear, a run where it is
// set, so the edges of the mask (where it changes) are the codes' bounds,
// found one after another with a bit operation each. A literal stretch and
// the run after it are written as one pair.
//
// Starts at a literal (in[i] differs from in[i - 1]) with no run open, and
// stops at one, once a window holds no whole pair: a long stretch or a
// long run, which the caller takes. The window's loads, and the blocks the
// stretches are copied by, stay within ENCODE_WINDOW_INPUT bytes; with that
// much input left, the output room holds the blocks' overshoot (both in
// coding_margins.h).
void encode_by_windows(const uint8_t* in, size_t n, uint8_t* out, size_t& i_ref, size_t& o_ref) {
    const uint8_t* p = in + i_ref;
    const uint8_t* const last_window = in + n - ENCODE_WINDOW_INPUT;
    uint8_t* op = out + o_ref;
    while (p <= last_window) {
        const uint64_t equal = equal_to_byte_before(p);
        uint64_t edges = equal ^ (equal << 1);  // bit 0 clear: p[0] is a literal
        size_t at = 0;
        while ((edges & (edges - 1)) != 0) {  // a run's start and its end
            const size_t run = static_cast<unsigned>(__builtin_ctzll(edges));
            edges &= edges - 1;
            const size_t next = static_cast<unsigned>(__builtin_ctzll(edges));
            edges &= edges - 1;
            copy_blocks(p + at, run - at, op);
            op += run - at;
            op[0] = p[run];
            op[1] = static_cast<uint8_t>(next - run - 1);
            op += 2;
            at = next;
        }
        if (at == 0) {
            break;
        }
        p += at;
    }
    i_ref = static_cast<size_t>(p - in);
    o_ref = static_cast<size_t>(op - out);
}
#endif

}  // namespace

size_t run_encode(RunEncoder& e, const uint8_t* in, size_t n, uint8_t* out) {
    // Kept in locals: stores through `out` could otherwise alias the state.
    uint8_t previous = e.previous;
    uint32_t run = e.run;
    size_t i = 0;
    size_t o = 0;
    [[maybe_unused]] bool dense = false;  // the last literal stretch was short (SSE2 only)
    while (i < n) {
        if (in[i] == previous) {
            const size_t k = count_run(in + i, n - i, previous);
            i += k;
            size_t total = run + k;
            for (; total >= FULL_RUN; total -= FULL_RUN) {
                out[o++] = previous;
                out[o++] = 0xff;
            }
            run = static_cast<uint32_t>(total);
            continue;  // the input ended, or in[i] differs: a literal
        }
        if (run > 0) {
            out[o++] = previous;
            out[o++] = static_cast<uint8_t>(run - 1);
            run = 0;
        }
#if defined(__SSE2__)
        // After a short stretch the codes are likely dense: on by windows,
        // which cost more than they save where stretches are long.
        if (dense && i > 0 && n - i >= ENCODE_WINDOW_INPUT) {
            encode_by_windows(in, n, out, i, o);
        }
#endif
        const size_t m = copy_literals(in + i, n - i, out + o);
        dense = m < 16;
        i += m;
        o += m;
        previous = in[i - 1];
    }
    e.previous = previous;
    e.run = run;
    return o;
}

size_t run_encode_finish(RunEncoder& e, uint8_t* out) {
    size_t o = 0;
    if (e.run > 0) {
        out[o++] = e.previous;
        out[o++] = static_cast<uint8_t>(e.run - 1);
    }
    e = RunEncoder{};
    return o;
}
