/*
 * Loads an archive's header and directory, then steps through the directory's members. The header
 * must be read first, since it supplies the entry count and the data offset. Record positions are
 * summed as the cursor advances, so members have to be taken in order.
 */
#include "prs_cursor.h"

#include "entry_name.h"

bool prs_read_header(ArchiveReader& archive, PrsDirectory& d) {
    const size_t got = reader_read(archive, d.header, sizeof d.header);
    return prs_parse_header(d.header, got, d.count, d.data_offset);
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
        // With a data offset of 80 and a first length of 10, the next record begins at 80 + 3 + 10
        // = 93.
        c.record = prs_record_end(c.record, m.length);
        // The return skips the loop's own increment; without this step the same entry would come
        // back.
        ++c.next;
        return true;
    }
    return false;
}
