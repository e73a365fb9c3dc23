/*
 * Every call hands out the same two static buffers, nothing allocated.
 */
#include "io_buffers.h"

namespace {
alignas(64) uint8_t g_in[IO_BUFFER_SIZE];
alignas(64) uint8_t g_out[IO_BUFFER_SIZE];
}  // namespace

IoBuffers default_io_buffers() {
    return IoBuffers{g_in, sizeof g_in, g_out, sizeof g_out};
}
