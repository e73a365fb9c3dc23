/*
 * Judges an archive from a directory already in memory and the file's size. The checks go from
 * header to directory to records, and the first failure ends them, as each relies on the one
 * before.
 */
#include "prs/prs_survey.h"

#include <cstring>

PrsRecordFault prs_record_fault(const PrsMember& m, int64_t size) {
    if (m.record < 0 || m.record >= size) {
        return PrsRecordFault::PAST_END;
    }
    // A negative length counts as 0, but the opening bytes must still fit: in a 100-byte file, a
    // record at 98 ends at 101 and is SHORT.
    return prs_record_end(m.record, m.length > 0 ? m.length : 0) > size ? PrsRecordFault::SHORT
                                                                         : PrsRecordFault::NONE;
}

bool prs_archive_clean(const PrsDirectory& d, int64_t size, PrsFaultAt* why) {
    PrsFaultAt found;
    uint32_t count = 0;
    uint32_t data_offset = 0;
    if (!prs_parse_header(d.header, d.header_read, count, data_offset)) {
        // The parse fails alike for both causes, so the tag is compared again to tell them apart.
        found.fault = std::memcmp(d.header, PRS_ARCHIVE_TAG, sizeof PRS_ARCHIVE_TAG) == 0
                          ? PrsFault::SHORT_HEADER
                          : PrsFault::NO_TAG;
    } else if (prs_entry_offset(d.count) > size) {
        found.fault = PrsFault::DIRECTORY_PAST_END;
    } else {
        PrsCursor c = prs_cursor(d);
        PrsMember m{};
        while (prs_next_member(c, m)) {
            if (prs_record_fault(m, size) == PrsRecordFault::PAST_END) {
                found.fault = PrsFault::RECORD_PAST_END;
                found.member = m.index;
                break;
            }
        }
    }
    if (why != nullptr) {
        *why = found;
    }
    return found.fault == PrsFault::NONE;
}
