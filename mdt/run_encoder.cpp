#include "run_encoder.h"

#include "literal_scan.h"

namespace {

constexpr uint32_t FULL_RUN = 256;  // the most one (value, count) pair repeats

}  // namespace

size_t run_encode(RunEncoder& e, const uint8_t* in, size_t n, uint8_t* out) {
    // Kept in locals: stores through `out` could otherwise alias the state.
    uint8_t previous = e.previous;
    uint32_t run = e.run;
    size_t i = 0;
    size_t o = 0;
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
        const size_t m = copy_literals(in + i, n - i, out + o);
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
