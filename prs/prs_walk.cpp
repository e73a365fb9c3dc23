/*
 * Reads a PRS header and directory, then walks the entries that carry the member tag. Entries are
 * not read for a data position: the cursor derives it by adding up lengths, so members must be
 * taken in directory order, after the header and entries are read.
 */
#include "prs_walk.h"

#include <cstdlib>
#include <cstring>

#include "byte_order.h"
#include "entry_name.h"

bool prs_read_header(ArchiveReader& archive, PrsDirectory& d) {
    const size_t got = reader_read(archive, d.header, sizeof d.header);
    if (got < static_cast<size_t>(PRS_HEADER_MIN) ||
        std::memcmp(d.header, PRS_ARCHIVE_TAG, sizeof PRS_ARCHIVE_TAG) != 0) {
        return false;
    }
    d.count = load_le16(d.header + PRS_COUNT_OFFSET);
    d.data_offset = load_le16(d.header + PRS_DATA_OFFSET_OFFSET);
    return true;
}

bool prs_read_entries(ArchiveReader& archive, PrsDirectory& d) {
    // calloc may return null for zero entries, which would look like running out of memory.
    if (d.count == 0) {
        return true;
    }
    d.entries = static_cast<uint8_t*>(std::calloc(d.count, PRS_ENTRY_SIZE));
    if (d.entries == nullptr) {
        return false;
    }
    (void)reader_read(archive, d.entries, static_cast<size_t>(d.count) * PRS_ENTRY_SIZE);
    return true;
}

void prs_free_directory(PrsDirectory& d) {
    std::free(d.entries);
    d.entries = nullptr;
}

PrsCursor prs_first_member(const PrsDirectory& d) {
    PrsCursor c;
    c.record = d.data_offset;
    return c;
}

bool prs_next_member(const PrsDirectory& d, PrsCursor& c, PrsMember& m) {
    for (; c.next < d.count; ++c.next) {
        const uint8_t* raw = d.entries + static_cast<size_t>(c.next) * PRS_ENTRY_SIZE;
        if (std::memcmp(raw, PRS_MEMBER_TAG, sizeof PRS_MEMBER_TAG) != 0) {
            continue;
        }
        m.index = c.next;
        build_entry_name(raw, m.name);
        m.length = load_le32(raw + PRS_LENGTH_OFFSET);
        m.record = c.record;
        // Only tagged entries move the position, and the 64-bit sum cannot wrap as a 32-bit one
        // could.
        c.record += PRS_RECORD_SKIP + static_cast<int64_t>(m.length);
        ++c.next;
        return true;
    }
    return false;
}
