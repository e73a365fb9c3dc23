// The PRS rebuild's plan: ORIGINAL's header and directory read and checked,
// then walked by a cursor the packers pull. The first walk hands out every
// member (read back for the comparison with its file on request), the
// second the steps of the new archive: the header and directory as they
// stand with a replaced member's entry given its new length, the bytes
// before the first record, each record copied or written from its file,
// and whatever follows the last record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/archive_reader.h"
#include "io/byte_sink.h"
#include "io/rebuild_step.h"
#include "prs/prs_reader.h"
#include "system/no_copy.h"
#include "system/platform.h"

enum class PrsRebuildFault {
    NONE,
    CUT_SHORT_HEADER,        // cut short inside its header
    NOT_PRS,                 // not a PRS archive
    DIRECTORY_PAST_END,      // its directory runs past its end
    DATA_OFFSET_IN_DIRECTORY,  // its data offset lies inside its directory
    NO_MEMORY,               // no memory for its directory
    NEGATIVE_LENGTH,         // a member has a negative length
    DATA_PAST_END,           // a member's data runs past its end
    CHANGED,                 // the original no longer reads as the first walk read it
    PAST_LIMIT,              // the new archive would pass 2 GiB at member `at`
    TOO_MANY_MEMBERS,        // with the new members, more than the directory can hold
};

struct PrsRebuildPlan : NoCopy {
    ArchiveReader reader;
    PrsDirectory directory;
    PrsCursor cursor;
    PrsMember member{};
    int fd = -1;
    int64_t size = 0;         // the original's
    int64_t records_end = 0;  // where the last data record ends
    const RebuildChoices* choices = nullptr;
    int stage = 0;            // where the writing walk stands
    uint8_t entry[PRS_ENTRY_SIZE] = {};
    uint8_t opening[PRS_RECORD_OPENING] = {};
    bool list_next = false;   // a kept record's -v line follows its copy
    size_t add_next = 0;      // the next new member's entry or record
    uint8_t header[PRS_HEADER_SIZE] = {};  // with new members: their count and data offset
    PrsRebuildFault fault = PrsRebuildFault::NONE;
    const char* at = nullptr;  // the member of a fault
};

// The first walk over the original open as `fd` (at its start, `size`
// bytes), read through `buf`: false, `fault` set, if it cannot be rebuilt.
[[nodiscard]] bool prs_plan_begin(PrsRebuildPlan& p, int fd, const FileIdentity& id,
                                  int64_t size, uint8_t* buf, size_t cap);

// The next members, up to `cap` of them into `members`, their names only
// with `names`: how many; 0 after the last.
[[nodiscard]] size_t prs_plan_next(PrsRebuildPlan& p, RebuildMember* members, size_t cap,
                                   bool names);

// The member's bytes as prsunpack writes them, into `sink` (which the
// caller flushes). False if the sink stopped the reading.
[[nodiscard]] bool prs_plan_read(PrsRebuildPlan& p, const RebuildMember& m, ByteSink& sink);

// The writing walk: the directory read again (a directory that no longer
// reads as it did is an original that changed) and the new archive's
// limits checked before any step, with the packers' choices (which must
// outlive the walk). False, `fault` set, where it cannot go on.
[[nodiscard]] bool prs_rebuild_begin(PrsRebuildPlan& p, int fd, const FileIdentity& id,
                                     int64_t size, uint8_t* buf, size_t cap,
                                     const RebuildChoices& choices);

// The next step; false after the last or at a fault.
[[nodiscard]] bool prs_rebuild_next(PrsRebuildPlan& p, RebuildStep& s);
