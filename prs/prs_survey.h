// What a PRS archive's header and directory alone say of it (no member's
// data is read): whether the file is such an archive, tagged "pra", a
// directory that fits in the file, and every tagged record beginning
// inside it (one whose data runs past the end is cut short, and flagged).
// One test, for identify and the packers alike.
#pragma once

#include <cstdint>

#include "prs/prs_reader.h"

// Why a file is not a clean PRS archive: the first met.
enum class PrsFault {
    NONE,
    NO_TAG,              // not tagged "pra"
    SHORT_HEADER,        // shorter than its header
    DIRECTORY_PAST_END,  // the directory runs past the end of the file
    RECORD_PAST_END,     // a tagged record begins past the end
};

struct PrsFaultAt {
    PrsFault fault = PrsFault::NONE;
    uint32_t member = 0;  // RECORD_PAST_END: the member's entry
};

// Whether the directory `d`, its header read (prs_read_header) and, where
// that succeeded, its entries (prs_read_entries), is that of a clean PRS
// archive of `size` bytes; `why`, where given, gets the fault.
[[nodiscard]] bool prs_archive_clean(const PrsDirectory& d, int64_t size,
                                     PrsFaultAt* why = nullptr);

// What the end of the file does to one member's record.
enum class PrsRecordFault {
    NONE,
    PAST_END,  // the record begins past the end (or before the start)
    SHORT,     // the record begins inside the file, its data runs past the end
};

[[nodiscard]] PrsRecordFault prs_record_fault(const PrsMember& m, int64_t size);
