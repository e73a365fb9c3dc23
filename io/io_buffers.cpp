#include "io/io_buffers.h"

namespace {
// The archive reader keeps one byte at the front of its buffer and reads
// into the rest: one byte of room ahead of an aligned block keeps every
// refill a whole, aligned IO_INPUT_SIZE.
constexpr size_t ALIGNMENT = 64;
alignas(ALIGNMENT) uint8_t g_in[ALIGNMENT + IO_INPUT_SIZE];
alignas(ALIGNMENT) uint8_t g_out[IO_OUTPUT_SIZE];
}  // namespace

IoBuffers default_io_buffers() {
    return IoBuffers{g_in + ALIGNMENT - 1, IO_INPUT_SIZE + 1, g_out, sizeof g_out};
}
