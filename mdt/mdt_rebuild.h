// The MDT rebuild's plan: ORIGINAL walked twice by a cursor the packers
// pull. The first walk hands out every member (headers checked; a member
// read back for the comparison with its file on request), the second the
// steps of the new archive: each member whose name the packers chose to
// replace written from its file, every other byte copied as it stands
// (kept members lie next to one another, so a run of them is one span).
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/archive_reader.h"
#include "io/byte_sink.h"
#include "io/rebuild_step.h"
#include "mdt/mdt_reader.h"
#include "system/no_copy.h"
#include "system/platform.h"

enum class MdtRebuildFault {
    NONE,
    NEGATIVE_LENGTH,  // a member has a negative length
    PAST_END,         // a member's packed bytes run past the original's end
    PAST_LIMIT,       // the new archive would pass 2 GiB at member `at`
};

struct MdtRebuildPlan : NoCopy {
    ArchiveReader reader;
    MdtCursor cursor;
    MdtMember member{};
    int64_t size = 0;  // the original's
    const RebuildChoices* choices = nullptr;
    int64_t span_start = 0;  // kept bytes of the original not yet copied
    int64_t span_end = 0;
    bool write_next = false;  // the member's WRITE follows the COPY just given
    bool listing = true;      // a LIST step for each kept member (-v)
    bool ended = false;
    size_t adding = 0;        // past the last member: the next new member (1 based), 0 none
    uint8_t header[MDT_HEADER_SIZE] = {};  // a replaced member's, kept but for its lengths
    MdtRebuildFault fault = MdtRebuildFault::NONE;
    const char* at = nullptr;  // the member of a fault
};

// The first walk over the original open as `fd` (checked by the caller,
// `size` bytes), read through `buf`.
void mdt_plan_begin(MdtRebuildPlan& p, int fd, const FileIdentity& id, int64_t size,
                    uint8_t* buf, size_t cap);

// The next members, up to `cap` of them into `members`, their names only
// with `names`: how many; 0 after the last or at a fault (`fault`).
[[nodiscard]] size_t mdt_plan_next(MdtRebuildPlan& p, RebuildMember* members, size_t cap,
                                   bool names);

// The member's bytes as mdtunpack writes them, decoded afresh into `sink`
// (which the caller flushes). False if the sink stopped the reading.
[[nodiscard]] bool mdt_plan_read(MdtRebuildPlan& p, const RebuildMember& m, ByteSink& sink);

// The writing walk, from the original's start, with the packers' choices
// (which must outlive the walk).
void mdt_rebuild_begin(MdtRebuildPlan& p, int fd, const FileIdentity& id, int64_t size,
                       uint8_t* buf, size_t cap, const RebuildChoices& choices);

// The next step; `archive_end` is where the new archive ends so far (all
// steps given carried out). False after the last step or at a fault.
[[nodiscard]] bool mdt_rebuild_next(MdtRebuildPlan& p, RebuildStep& s, int64_t archive_end);
