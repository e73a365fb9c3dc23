#include "run_decoder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Copies the literal stretch at the start of `in` (at most `n` bytes) to
// `out` and returns its length. in[0] is known to differ from the previous
// value; the stretch then goes on while each byte differs from the one before
// it, and ends before the first byte equal to its predecessor (a marker).
// Blocks are compared with the same bytes shifted by one; `out` must have `n`
// bytes of room, as whole blocks are stored ahead of the check.
size_t copy_literals(const uint8_t* in, size_t n, uint8_t* out) {
    out[0] = in[0];
    size_t i = 1;
#if defined(__SSE2__)
    while (i + 16 <= n) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), here);
        const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
        if (equal != 0) {
            return i + static_cast<size_t>(__builtin_ctz(equal));
        }
        i += 16;
    }
#endif
    while (i < n && in[i] != in[i - 1]) {
        out[i] = in[i];
        ++i;
    }
    return i;
}

}  // namespace

RunDecoder run_decoder_start(int32_t packed, int32_t unpacked) {
    RunDecoder d;
    d.packed = packed;
    d.owed = unpacked;
    return d;
}

RunStep run_decoder_step(RunDecoder& d, const uint8_t* in, size_t in_len, uint8_t* out,
                         size_t out_len) {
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
            ++ip;
            ++d.taken;
            d.awaiting_count = true;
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
    return RunStep{ip, op};
}
