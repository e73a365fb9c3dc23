/*
 * Reads a file in step with the member bytes it is given and stops at the first difference. Each
 * compare_next continues where the last one ended, and a difference or failure stays recorded in
 * the FileCompare. compare_end must follow even after a false, as it gives the verdict and closes
 * the descriptor.
 */
#include "file_compare.h"

#include <cerrno>
#include <cstring>

#include "pack_report.h"

bool compare_begin(FileCompare& c, const PackInput& input) {
    c = FileCompare{};
    c.input = &input;
    c.fd = open_input(input);
    c.failed = c.fd < 0;
    return !c.failed;
}

bool compare_next(FileCompare& c, const uint8_t* data, size_t n, uint8_t* buf, size_t cap) {
    if (c.differs || c.failed) {
        return false;
    }
    if (c.seen + static_cast<int64_t>(n) > c.input->look.size) {
        c.differs = true;  // the member is longer than the file
        return false;
    }
    while (n > 0) {
        const size_t want = n < cap ? n : cap;
        const long got = platform_read(c.fd, buf, want);
        if (got < 0) {
            pack_report_error(c.input->path, "cannot be read", errno);
            c.failed = true;
            return false;
        }
        // A read may be short: only the bytes that arrived are compared, and the loop asks again
        // for the rest.
        if (got == 0 || std::memcmp(buf, data, static_cast<size_t>(got)) != 0) {
            c.differs = true;  // shorter than it was, or other bytes
            return false;
        }
        data += got;
        n -= static_cast<size_t>(got);
        c.seen += got;
    }
    return true;
}

MatchResult compare_end(FileCompare& c, uint8_t* buf, size_t cap) {
    MatchResult result = MatchResult::MATCHES;
    if (c.failed) {
        result = MatchResult::UNREADABLE;
    } else if (c.differs || c.seen != c.input->look.size) {
        result = MatchResult::DIFFERS;
    } else {
        // One more byte shows whether the file goes on past the size it was looked at with.
        const long more = platform_read(c.fd, buf, cap < 1 ? cap : 1);
        if (more < 0) {
            pack_report_error(c.input->path, "cannot be read", errno);
            result = MatchResult::UNREADABLE;
        } else if (more > 0) {
            result = MatchResult::DIFFERS;
        }
    }
    // A file that changed meanwhile makes either answer worthless, so this overrides both.
    if (result != MatchResult::UNREADABLE && !platform_unchanged(c.fd, c.input->look)) {
        pack_report(c.input->path, "changed while it was read");
        result = MatchResult::UNREADABLE;
    }
    if (c.fd >= 0) {
        (void)platform_close(c.fd);
        c.fd = -1;
    }
    return result;
}
