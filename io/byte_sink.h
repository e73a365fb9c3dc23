// Where bytes go, through one buffer: a member file, an archive being
// written, a comparison with a file, a count. A producer (the decoder, a
// copy) places bytes in the buffer or hands a large block over whole;
// `take` moves them on to where the sink leads. Every take is checked, and
// the first that fails stops the producer, so a lost write is never taken
// for success.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteSink {
    uint8_t* buf = nullptr;
    size_t cap = 0;       // at least 1
    size_t len = 0;       // bytes placed, not yet taken
    int64_t taken = 0;    // bytes taken so far (those before the buffer's)
    // Takes `n` bytes at `data` (the buffer's, or a block handed over
    // whole); false stops the producer.
    bool (*take)(ByteSink& s, const uint8_t* data, size_t n) = nullptr;
    void* context = nullptr;  // what `take` works on
    int fd = -1;     // a file the bytes are written to, which a kernel copy may
                     // also write to directly; -1 for a sink that is no file
    int error = 0;   // the errno of a failed write, for its report
    // Told after every take and kernel copy, where set: a progress line's
    // look at how far the run has come (`watched` is what it looks at).
    void (*after_take)(const ByteSink& s) = nullptr;
    const void* watched = nullptr;
};

// A sink that writes to the file `fd` through `buf`.
[[nodiscard]] ByteSink file_sink(int fd, uint8_t* buf, size_t cap);

// A sink that only counts what it is given (a member read for nothing but
// its length).
[[nodiscard]] ByteSink counting_sink(uint8_t* buf, size_t cap);

// The offset of the next byte placed: every byte taken or buffered.
[[nodiscard]] inline int64_t sink_offset(const ByteSink& s) {
    return s.taken + static_cast<int64_t>(s.len);
}

// Takes what is buffered; false if the take fails (the buffer is emptied
// either way).
[[nodiscard]] bool sink_flush(ByteSink& s);

// Appends bytes. A large block with nothing buffered before it is handed
// over whole: copying it first would only add a pass over the bytes.
[[nodiscard]] bool sink_write(ByteSink& s, const uint8_t* data, size_t len);

// Room for `n` bytes (at most the buffer's size) at the end of the buffer,
// flushing first if needed; nullptr if that fails. `sink_advance` then
// counts the bytes placed there.
[[nodiscard]] uint8_t* sink_reserve(ByteSink& s, size_t n);
inline void sink_advance(ByteSink& s, size_t n) {
    s.len += n;
}

// After a kernel copy moved `n` bytes into `fd` past the (empty) buffer.
inline void sink_bypassed(ByteSink& s, int64_t n) {
    s.taken += n;
    if (s.after_take != nullptr) {
        s.after_take(s);
    }
}
