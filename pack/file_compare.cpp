/*
 * Checks a member's bytes against a file on disk while they arrive, so neither has to be held
 * whole. compare_begin opens the file and points the sink at compare_with_file, which reads the
 * file in step and records its verdict in FileCompare's flags; compare_end flushes the sink and
 * settles the answer. The sink keeps a plain pointer to the FileCompare, which must stay in place
 * until compare_end.
 */
#include "pack/file_compare.h"

#include <cerrno>
#include <cstring>


namespace {

bool compare_with_file(ByteSink& s, const uint8_t* data, size_t n) {
    auto& c = *static_cast<FileCompare*>(s.context);
    if (c.differs || c.failed) {
        return false;
    }
    // With 8 bytes taken, 3 more and a file of 10, 11 > 10 settles it without a read.
    if (s.taken + static_cast<int64_t>(n) > c.input->look.size) {
        c.differs = true;  // the member is longer than the file
        return false;
    }
    while (n > 0) {
        const size_t want = n < c.file_cap ? n : c.file_cap;
        const long got = platform_read(c.fd, c.file_buf, want);
        if (got < 0) {
            pack_say(*c.options, PackEventKind::CANNOT_READ, c.input->path.c_str(), errno);
            c.failed = true;
            return false;
        }
        // A short read is no difference: 5 bytes got of 8 are compared, and the loop goes on for
        // the other 3.
        if (got == 0 || std::memcmp(c.file_buf, data, static_cast<size_t>(got)) != 0) {
            c.differs = true;  // shorter than it was, or other bytes
            return false;
        }
        data += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

FileCompare::~FileCompare() {
    if (fd >= 0) {
        (void)platform_close(fd);
    }
}

bool compare_begin(const PackOptions& o, FileCompare& c, const PackInput& input, uint8_t* buf,
                   size_t cap, uint8_t* file_buf, size_t file_cap, ByteSink& sink) {
    c.options = &o;
    c.input = &input;
    c.file_buf = file_buf;
    c.file_cap = file_cap;
    c.fd = open_input(o, input);
    c.failed = c.fd < 0;
    sink = ByteSink{};
    sink.buf = buf;
    sink.cap = cap;
    sink.take = compare_with_file;
    sink.context = &c;
    return !c.failed;
}

MatchResult compare_end(FileCompare& c, ByteSink& sink) {
    (void)sink_flush(sink);  // a "differs" or a failure is in `c`
    MatchResult result = MatchResult::MATCHES;
    if (c.failed) {
        result = MatchResult::UNREADABLE;
    } else if (c.differs || sink.taken != c.input->look.size) {
        result = MatchResult::DIFFERS;
    } else {
        uint8_t more_byte;
        const long more = platform_read(c.fd, &more_byte, 1);
        if (more < 0) {
            pack_say(*c.options, PackEventKind::CANNOT_READ, c.input->path.c_str(), errno);
            result = MatchResult::UNREADABLE;
        } else if (more > 0) {
            result = MatchResult::DIFFERS;
        }
    }
    // Either verdict is void if the file changed during the reading, so both are checked.
    if (result != MatchResult::UNREADABLE && !platform_unchanged(c.fd, c.input->look)) {
        pack_say(*c.options, PackEventKind::CHANGED, c.input->path.c_str());
        result = MatchResult::UNREADABLE;
    }
    return result;
}
