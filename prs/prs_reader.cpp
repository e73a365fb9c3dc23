/*
 * Reads an archive front to back: header, directory, then members one at a time through a cursor.
 * The cursor holds a pointer to the directory, which must therefore outlive it. Copying a member's
 * data seeks on the archive's reader, so the header and directory have to be read before that
 * starts. The copy uses either the kernel or the reader's buffer, and may change from one to the
 * other within a member.
 */
#include "prs/prs_reader.h"

#include <algorithm>
#include <cerrno>

#include "prs/entry_name.h"
#include "system/platform.h"

bool prs_read_header(ArchiveReader& archive, PrsDirectory& d) {
    d.header_read = reader_read(archive, d.header, sizeof d.header);
    return prs_parse_header(d.header, d.header_read, d.count, d.data_offset);
}

bool prs_read_entries(ArchiveReader& archive, PrsDirectory& d) {
    if (d.count == 0) {
        return true;
    }
    const size_t size = static_cast<size_t>(d.count) * PRS_ENTRY_SIZE;
    d.entries.reset(static_cast<uint8_t*>(std::calloc(d.count, PRS_ENTRY_SIZE)));
    if (d.entries == nullptr) {
        return false;
    }
    (void)reader_read(archive, d.entries.get(), size);
    return true;
}

PrsCursor prs_cursor(const PrsDirectory& d) {
    PrsCursor c;
    c.directory = &d;
    c.record = d.data_offset;
    return c;
}

bool prs_next_member(PrsCursor& c, PrsMember& m) {
    const PrsDirectory& d = *c.directory;
    for (; c.next < d.count; ++c.next) {
        const uint8_t* raw = prs_entry(d, c.next);
        if (!prs_entry_is_member(raw)) {
            continue;
        }
        m.index = c.next;
        build_entry_name(raw, m.name);
        m.length = prs_entry_length(raw);
        m.record = c.record;
        // A negative length moves the offset back: a record at 100 with length -20 puts the next
        // at 83.
        c.record = prs_record_end(c.record, m.length);
        ++c.next;
        return true;
    }
    return false;
}

namespace {

// Below this a kernel copy saves nothing over the buffer already at hand.
constexpr int64_t KERNEL_COPY_MIN = int64_t{64} * 1024;

}  // namespace

bool prs_read_member(ArchiveReader& archive, const PrsMember& m, ByteSink& sink) {
    const int64_t data = m.record + PRS_RECORD_OPENING;
    // Offsets are sums of lengths taken from the entries, so the position is checked before the
    // seek.
    if (m.length <= 0 || data < 0 || data > INT32_MAX || !reader_seek(archive, data)) {
        return true;  // nothing to copy
    }
    int64_t left = m.length;
    // Both ends need a descriptor for a kernel copy.
    bool kernel_copy = sink.fd >= 0 && archive.fd >= 0;
    while (left > 0) {
        if (kernel_copy && left >= KERNEL_COPY_MIN && reader_can_bypass(archive)) {
            // Bytes waiting in the sink's buffer must go out first, or the kernel copy would land
            // ahead of them.
            if (!sink_flush(sink)) {
                return false;
            }
            const long n = platform_copy_range(archive.fd, sink.fd, static_cast<size_t>(left));
            if (n < 0) {
                sink.error = errno;
                return false;
            }
            if (n > 0) {
                // The copy may move less than was asked, so both sides are told the actual count
                // and the loop goes round again for the rest.
                reader_bypassed(archive, n);
                sink_bypassed(sink, n);
                left -= n;
                continue;
            }
            // Nothing moved: 0 may be the end of the archive or a kernel that
            // cannot copy here. The buffered path tells which, and takes over.
            kernel_copy = false;
        }
        const size_t avail = reader_fill(archive);
        if (avail == 0) {
            break;
        }
        // The buffer can hold bytes beyond this member: with 10 left and 4,096 available, just 10
        // are written and consumed.
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(avail)));
        if (!sink_write(sink, reader_data(archive), n)) {
            return false;
        }
        reader_consume(archive, n);
        left -= static_cast<int64_t>(n);
    }
    return true;
}
