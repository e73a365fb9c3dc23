/*
 * Builds a new archive through one buffered sink and gives it its final name only at commit. Calls
 * run from begin, through writes, patches and range copies, to commit, with the sink's error
 * carrying the errno of a failed step. The destructor calls discard, so an early return needs no
 * cleanup of its own.
 */
#include "io/archive_output.h"

#include <cerrno>
#include <cstring>

ArchiveOutput::~ArchiveOutput() {
    output_discard(*this);
}

bool output_begin(ArchiveOutput& o, const char* final_path, const char* shown_path,
                  const InputLook* existing, const char* program, uint8_t* buf, size_t cap) {
    o.final_path = final_path;
    o.shown_path = shown_path;
    const bool made = platform_create_output(final_path, program, existing, o.file);
    o.sink = file_sink(o.file.fd, buf, cap);
    // Set after file_sink, whose result replaces the whole sink, error included.
    o.sink.error = made ? 0 : errno;
    return made;
}

bool output_patch(ArchiveOutput& o, int64_t offset, const uint8_t* data, size_t len) {
    ByteSink& s = o.sink;
    if (offset >= s.taken) {
        std::memcpy(s.buf + (offset - s.taken), data, len);
        return true;
    }
    // The part still buffered, if any, is patched there, the rest in the file.
    const int64_t in_file = s.taken - offset;
    // With taken at 100, a 4-byte patch at 98 puts its last two bytes at buf[0] and writes its
    // first two to the file at 98.
    const size_t file_part =
        in_file < static_cast<int64_t>(len) ? static_cast<size_t>(in_file) : len;
    std::memcpy(s.buf, data + file_part, len - file_part);
    if (platform_write_at(o.file.fd, offset, data, file_part)) {
        return true;
    }
    s.error = errno;
    return false;
}

bool output_commit(ArchiveOutput& o) {
    bool ok = sink_flush(o.sink);
    if (ok && !platform_sync(o.file.fd)) {
        // Saved before output_discard, whose own system calls may change errno.
        o.sink.error = errno;
        ok = false;
    }
    if (!ok) {
        output_discard(o);
        return false;
    }
    if (!platform_publish_output(o.file, o.final_path)) {
        o.sink.error = errno;
        return false;
    }
    return true;
}

void output_discard(ArchiveOutput& o) {
    platform_discard_output(o.file);
}

CopyEnd output_copy_range(ArchiveOutput& o, int fd, int64_t from, int64_t to) {
    while (from < to) {
        // Read straight into the archive's buffer: no second copy.
        const int64_t left = to - from;
        const size_t want =
            left < static_cast<int64_t>(o.sink.cap) ? static_cast<size_t>(left) : o.sink.cap;
        uint8_t* room = sink_reserve(o.sink, want);
        if (room == nullptr) {
            return CopyEnd::WRITE_FAILED;
        }
        const long n = platform_read_at(fd, from, room, want);
        if (n < 0) {
            return CopyEnd::READ_FAILED;
        }
        if (n == 0) {
            return CopyEnd::CUT_SHORT;
        }
        // Advances by what was read, not by what was reserved, so a short read leaves no gap and
        // the loop asks again from the new offset.
        sink_advance(o.sink, static_cast<size_t>(n));
        from += n;
    }
    return CopyEnd::DONE;
}
