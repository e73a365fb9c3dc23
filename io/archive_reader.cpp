/*
 * Serves an archive as a buffered byte stream with an absolute position, from a descriptor or from
 * a caller's read callback. The open and attach functions all go through one setup routine; after
 * that, callers alternate reader_fill with reader_consume, or let reader_read do both. Refills and
 * seeks move base, head and tail together, since the position is derived from them.
 */
#include "io/archive_reader.h"

#include <cstring>

namespace {

void reader_start(ArchiveReader& r, const OpenedArchive& a, bool owns_fd, uint8_t* buf,
                  size_t cap, StepBack step_back) {
    r.fd = a.fd;
    // A failed open leaves nothing owned, so the destructor won't try to close -1.
    r.owns_fd = owns_fd && a.fd >= 0;
    r.seekable = a.seekable;
    r.identity = a.identity;
    r.step_back = step_back;
    r.buf = buf;
    r.cap = cap;
    r.head = 0;
    r.tail = 0;
    r.base = 0;
    r.at_end = false;
    r.source = ReaderSource{};
}

}  // namespace

ArchiveReader::~ArchiveReader() {
    if (owns_fd) {
        (void)platform_close(fd);  // nothing was written to it
    }
}

bool reader_open(ArchiveReader& r, const char* path, uint8_t* buf, size_t cap,
                 StepBack step_back) {
    const OpenedArchive a = platform_open_archive(path);
    reader_start(r, a, true, buf, cap, step_back);
    return a.fd >= 0;
}

void reader_attach(ArchiveReader& r, int fd, const FileIdentity& identity, uint8_t* buf,
                   size_t cap, StepBack step_back) {
    reader_start(r, OpenedArchive{fd, true, identity}, false, buf, cap, step_back);
}

void reader_attach_opened(ArchiveReader& r, const OpenedArchive& a, uint8_t* buf, size_t cap,
                          StepBack step_back) {
    reader_start(r, a, false, buf, cap, step_back);
}

void reader_attach_source(ArchiveReader& r, const ReaderSource& source, uint8_t* buf, size_t cap,
                          StepBack step_back) {
    reader_start(r, OpenedArchive{-1, true, FileIdentity{}}, false, buf, cap, step_back);
    // Must follow reader_start, which resets the source to an empty one.
    r.source = source;
}

long reader_read_at(const ArchiveReader& r, int64_t offset, uint8_t* buf, size_t len) {
    return r.source.read_at != nullptr ? r.source.read_at(r.source.context, offset, buf, len)
                                       : platform_read_at(r.fd, offset, buf, len);
}

size_t reader_fill(ArchiveReader& r) {
    if (r.head < r.tail) {
        return r.tail - r.head;
    }
    if (r.at_end) {
        return 0;
    }
    // Keep the last byte handed out at buf[0], so that a step back of one
    // byte never depends on where a refill happened to fall.
    size_t keep = 0;
    if (r.head > 0) {
        r.buf[0] = r.buf[r.head - 1];
        keep = 1;
    }
    // The position stays the same across the shift. With an 8-byte buffer fully consumed from base
    // 0, base becomes 7 and head 1, which is still offset 8, and the next read asks for 7 bytes.
    r.base += static_cast<int64_t>(r.head) - static_cast<int64_t>(keep);
    r.head = keep;
    r.tail = keep;
    const long n = r.source.read_at != nullptr
                       ? r.source.read_at(r.source.context, r.base + static_cast<int64_t>(keep),
                                          r.buf + keep, r.cap - keep)
                       : platform_read(r.fd, r.buf + keep, r.cap - keep);
    // Head and tail both stand just after the kept byte here, so even at the end of input a step
    // back of one byte can still hand it out again.
    if (n <= 0) {
        r.at_end = true;
        return 0;
    }
    r.tail += static_cast<size_t>(n);
    return static_cast<size_t>(n);
}

size_t reader_read(ArchiveReader& r, uint8_t* dst, size_t len) {
    size_t done = 0;
    while (done < len) {
        const size_t avail = reader_fill(r);
        if (avail == 0) {
            break;
        }
        const size_t n = avail < len - done ? avail : len - done;
        std::memcpy(dst + done, reader_data(r), n);
        reader_consume(r, n);
        done += n;
    }
    return done;
}

bool reader_seek(ArchiveReader& r, int64_t offset) {
    if (offset < 0) {
        return false;
    }
    const int64_t here = reader_position(r);
    if (!r.seekable) {
        if (offset < here - static_cast<int>(r.step_back)) {
            return false;
        }
    }
    // Within the bytes already buffered: just move the cursor.
    if (offset >= r.base && offset <= r.base + static_cast<int64_t>(r.tail)) {
        r.head = static_cast<size_t>(offset - r.base);
        return true;
    }
    if (r.seekable) {
        // A source has no file position to move, because each fill passes it the offset computed
        // from base.
        if (r.source.read_at == nullptr && !platform_seek(r.fd, offset)) {
            return false;
        }
        r.base = offset;
        r.head = 0;
        r.tail = 0;
        r.at_end = false;
        return true;
    }
    // Forward on a pipe: read and discard up to the offset, or to the end.
    r.head = r.tail;
    while (reader_position(r) < offset) {
        const size_t avail = reader_fill(r);
        if (avail == 0) {
            return true;  // past the end, as lseek would allow
        }
        const int64_t want = offset - reader_position(r);
        // Stops exactly on the target: with 30 bytes still to skip and 100 available, 30 are
        // consumed and the other 70 stay buffered for the next read.
        reader_consume(r, want < static_cast<int64_t>(avail) ? static_cast<size_t>(want) : avail);
    }
    return true;
}

void reader_bypassed(ArchiveReader& r, int64_t n) {
    // Relies on the buffer being fully consumed, when base + tail is the position. From base 100
    // and tail 50, a copy of 1000 bytes gives base 1150 with an empty buffer. The kept byte goes
    // too, so a later step back has to seek.
    r.base += static_cast<int64_t>(r.tail) + n;
    r.head = 0;
    r.tail = 0;
}
