#include "run_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies the literal stretch at the start of `in` (at most `n` bytes) to
// `out` and returns its length. in[0] is known to differ from the previous
// value; the stretch then goes on while each byte differs from the one before
// it, and ends before the first byte equal to its predecessor (a marker).
// Words of 8 bytes are compared with the same bytes shifted by one; a zero
// byte of their difference marks the marker. `out` must have `n` bytes of
// room: whole words are stored ahead of the check.
size_t copy_literals(const uint8_t* in, size_t n, uint8_t* out) {
    out[0] = in[0];
    size_t i = 1;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t ONES = 0x0101010101010101ULL;
    constexpr uint64_t HIGHS = 0x8080808080808080ULL;
    while (i + 8 <= n) {
        uint64_t here;
        uint64_t before;
        std::memcpy(&here, in + i, 8);
        std::memcpy(&before, in + i - 1, 8);
        std::memcpy(out + i, &here, 8);
        const uint64_t diff = here ^ before;
        // The lowest flagged byte is exact: it is the first equal pair.
        const uint64_t zero = (diff - ONES) & ~diff & HIGHS;
        if (zero != 0) {
            return i + static_cast<size_t>(__builtin_ctzll(zero) >> 3);
        }
        i += 8;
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
