#include "io/byte_sink.h"

#include <cerrno>
#include <cstring>

#include "system/platform.h"

namespace {

// Below this a block is worth a copy into the buffer: fewer, larger writes.
constexpr size_t DIRECT_WRITE_MIN = size_t{64} * 1024;

bool write_to_file(ByteSink& s, const uint8_t* data, size_t n) {
    if (platform_write_all(s.fd, data, n)) {
        return true;
    }
    s.error = errno;
    return false;
}

bool count_only(ByteSink& /*s*/, const uint8_t* /*data*/, size_t /*n*/) {
    return true;
}

bool take(ByteSink& s, const uint8_t* data, size_t n) {
    const bool ok = s.take(s, data, n);
    s.taken += static_cast<int64_t>(n);
    if (s.after_take != nullptr) {
        s.after_take(s);
    }
    return ok;
}

}  // namespace

ByteSink file_sink(int fd, uint8_t* buf, size_t cap) {
    ByteSink s;
    s.buf = buf;
    s.cap = cap;
    s.take = write_to_file;
    s.fd = fd;
    return s;
}

ByteSink counting_sink(uint8_t* buf, size_t cap) {
    ByteSink s;
    s.buf = buf;
    s.cap = cap;
    s.take = count_only;
    return s;
}

bool sink_flush(ByteSink& s) {
    if (s.len == 0) {
        return true;
    }
    const size_t n = s.len;
    s.len = 0;
    return take(s, s.buf, n);
}

bool sink_write(ByteSink& s, const uint8_t* data, size_t len) {
    if (len == 0) {
        return true;  // `data` may then be null (an empty directory)
    }
    if (s.len == 0 && (len >= DIRECT_WRITE_MIN || len >= s.cap / 2)) {
        return take(s, data, len);
    }
    if (s.len + len <= s.cap) {
        std::memcpy(s.buf + s.len, data, len);
        s.len += len;
        return true;
    }
    // Too big for what is left: what is buffered goes first, then a large
    // block straight from the caller's bytes.
    if (!sink_flush(s)) {
        return false;
    }
    if (len >= s.cap) {
        return take(s, data, len);
    }
    std::memcpy(s.buf, data, len);
    s.len = len;
    return true;
}

uint8_t* sink_reserve(ByteSink& s, size_t n) {
    if (s.len + n > s.cap && !sink_flush(s)) {
        return nullptr;
    }
    return s.buf + s.len;
}
