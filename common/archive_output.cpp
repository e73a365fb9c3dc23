/*
 * Gathers an archive's bytes in the caller's buffer and writes them to an output file that gets
 * its final name only on commit. After output_begin, bytes arrive through output_write, or through
 * output_reserve followed by output_advance. The sum of flushed and len is the current archive
 * offset, and output_patch uses the same two-part view to find earlier bytes. output_finish ends a
 * run by committing or discarding.
 */
#include "archive_output.h"

#include <cerrno>
#include <cstring>

#include "archive_target.h"
#include "pack_platform.h"
#include "pack_report.h"

namespace {

// Keeps the error of the system call that just failed (errno is cleared
// before each, as some failures leave it unset). Always false.
bool failed(ArchiveOutput& o) {
    o.error = errno != 0 ? errno : EIO;
    return false;
}

bool flush(ArchiveOutput& o) {
    if (o.len == 0) {
        return true;
    }
    errno = 0;
    if (!platform_write_all(o.file.fd, o.buf, o.len)) {
        return failed(o);
    }
    // Grows by exactly what len loses, so the archive offset is the same before and after a flush.
    o.flushed += static_cast<int64_t>(o.len);
    o.len = 0;
    return true;
}

}  // namespace

// Runs after a commit or an explicit discard too, so platform_discard_output must accept a file
// that is already closed.
ArchiveOutput::~ArchiveOutput() {
    output_discard(*this);
}

bool output_begin(ArchiveOutput& o, const ArchiveTarget& target, uint8_t* buf, size_t cap) {
    // Only pointers are kept: `target` and `buf` must outlive the output, as the commit still
    // needs the final path.
    o.final_path = target.path.c_str();
    o.shown_path = target.shown;
    o.buf = buf;
    o.cap = cap;
    return platform_create_output(o.final_path, pack_program_name(),
                                  target.exists ? &target.look : nullptr, o.file, o.error);
}

bool output_write(ArchiveOutput& o, const uint8_t* data, size_t len) {
    if (len == 0) {
        return true;  // `data` may then be null (an empty directory)
    }
    if (o.len + len > o.cap) {
        if (!flush(o)) {
            return false;
        }
        // The buffer is empty now, so a large block can bypass it and still land in order. With
        // cap 10 and len 8, 12 more bytes flush 8 and write 12 directly; 5 more flush 8 and are
        // buffered.
        if (len >= o.cap) {
            errno = 0;
            if (!platform_write_all(o.file.fd, data, len)) {
                return failed(o);
            }
            o.flushed += static_cast<int64_t>(len);
            return true;
        }
    }
    std::memcpy(o.buf + o.len, data, len);
    o.len += len;
    return true;
}

uint8_t* output_reserve(ArchiveOutput& o, size_t n) {
    if (o.len + n > o.cap && !flush(o)) {
        return nullptr;
    }
    return o.buf + o.len;
}

bool output_patch(ArchiveOutput& o, int64_t offset, const uint8_t* data, size_t len) {
    if (offset >= o.flushed) {
        std::memcpy(o.buf + (offset - o.flushed), data, len);
        return true;
    }
    // The part still buffered, if any, is patched there, the rest in the file.
    const int64_t in_file = o.flushed - offset;
    // With flushed at 100, offset 98 and len 6, two bytes go to the file and four to the start of
    // the buffer.
    const size_t file_part = in_file < static_cast<int64_t>(len) ? static_cast<size_t>(in_file) : len;
    std::memcpy(o.buf, data + file_part, len - file_part);
    errno = 0;
    return platform_write_at(o.file.fd, offset, data, file_part) || failed(o);
}

bool output_commit(ArchiveOutput& o) {
    bool ok = flush(o);
    errno = 0;
    if (ok && !platform_sync(o.file.fd)) {
        ok = failed(o);
    }
    if (!ok) {
        output_discard(o);
        return false;
    }
    return platform_publish_output(o.file, o.final_path, o.error);
}

void output_discard(ArchiveOutput& o) {
    platform_discard_output(o.file);
}

PackStatus output_finish(ArchiveOutput& o, PackStatus s) {
    if (s != PACK_OK) {
        output_discard(o);
        return s;
    }
    // A lost -v listing fails the run before the archive is named.
    if (!pack_listing_reached_output()) {
        output_discard(o);
        pack_report("standard output", "cannot be written");
        return PACK_WRITE_FAILED;
    }
    if (!output_commit(o)) {
        report_output_failure(o);
        return PACK_WRITE_FAILED;
    }
    return PACK_OK;
}

PackStatus output_copy_range(ArchiveOutput& o, int fd, const char* what, int64_t from,
                             int64_t to) {
    while (from < to) {
        // Read straight into the archive's buffer: no second copy.
        const int64_t left = to - from;
        // Never more than one buffer, the limit of output_reserve: with cap 10, a 25-byte range
        // takes full reads of 10, 10 and 5.
        const size_t want = left < static_cast<int64_t>(o.cap) ? static_cast<size_t>(left) : o.cap;
        uint8_t* room = output_reserve(o, want);
        if (room == nullptr) {
            report_output_failure(o);
            return PACK_WRITE_FAILED;
        }
        const long n = platform_read_at(fd, from, room, want);
        if (n < 0) {
            pack_report_error(what, "cannot be read", errno);
            return PACK_REFUSED;
        }
        if (n == 0) {
            pack_report(what, "changed while it was read");
            return PACK_REFUSED;
        }
        // A read may return less than asked, so only what arrived is counted and the next pass
        // resumes there.
        output_advance(o, static_cast<size_t>(n));
        from += n;
    }
    return PACK_OK;
}

void report_output_failure(const ArchiveOutput& o) {
    pack_report_error(o.shown_path, "cannot be written", o.error);
}
