// The run-length coding of MDT/PAR members, decoded from memory to memory.
//
// A code is either a literal (a byte that differs from the previous value,
// written once and becoming the previous value) or a run (a byte equal to the
// previous value, then a count k: the previous value k + 1 more times). The
// previous value starts at ff for every member.
//
// The decoder is resumable at any byte: input and output may arrive in
// pieces of any size, a run code may be split between two input pieces, and
// a long run continues into the next output piece.
#pragma once

#include <cstddef>
#include <cstdint>

struct RunDecoder {
    uint8_t previous = 0xff;   // the value the next marker repeats
    int32_t owed = 0;          // bytes still to be written
    int64_t taken = 0;         // packed bytes read; may end one above `packed`
    int32_t packed = 0;        // the member's packed length
    int32_t run_left = 0;      // bytes of the current run not yet written
    bool awaiting_count = false;  // a marker was read, its count not yet
};

[[nodiscard]] RunDecoder run_decoder_start(int32_t packed, int32_t unpacked);

// True once no further byte will be read or written. The packed length is
// looked at before each code only, so a marker that is the member's last
// packed byte still takes the byte after it as its count.
[[nodiscard]] inline bool run_decoder_done(const RunDecoder& d) {
    return d.run_left == 0 && !d.awaiting_count && (d.owed <= 0 || d.taken >= d.packed);
}

// True while a run is owed that needs output room only, no more input.
[[nodiscard]] inline bool run_decoder_owes_run(const RunDecoder& d) {
    return d.run_left > 0;
}

struct RunStep {
    size_t consumed;  // input bytes used
    size_t produced;  // output bytes written
};

// Decodes as far as the input, the output room and the member's bounds
// allow. Stops when it is done, when the input is used up, or when the
// output is full.
[[nodiscard]] RunStep run_decoder_step(RunDecoder& state, const uint8_t* in, size_t in_len,
                                       uint8_t* out, size_t out_len);
