// One pull over the members of an archive of either format, in the order
// the unpacker writes them: each member's name and lengths, then, if the
// caller wants them, its bytes into a sink. Extraction and testing read
// through here, from a file or a pipe alike.
#pragma once

#include <cstdint>

#include "archive/archive_model.h"
#include "io/archive_reader.h"
#include "io/byte_sink.h"
#include "mdt/mdt_reader.h"
#include "prs/prs_reader.h"

struct MemberPull {
    ArchiveFormat format = ArchiveFormat::UNKNOWN;
    ArchiveReader* archive = nullptr;
    MdtCursor mdt;
    MdtMember mdt_member;
    PrsDirectory directory;
    PrsCursor prs;
    PrsMember prs_member{};
    uint32_t count = 0;  // members pulled so far
};

enum class PullStart {
    OK,
    NOT_PRS,      // no PRS header: nothing to pull
    NO_MEMORY,    // no memory for the directory
};

// Starts at the archive's current offset, which must be 0.
[[nodiscard]] PullStart pull_start(MemberPull& p, ArchiveFormat format, ArchiveReader& archive);

// The next member: its index among those pulled, name, offset (MDT: its
// header; PRS: its data record) and lengths. False after the last.
[[nodiscard]] bool pull_next(MemberPull& p, SurveyMember& m);

// The member just pulled, as the unpacker writes it, into `sink` (the last
// bytes may stay in its buffer). False if the sink stopped the reading.
[[nodiscard]] bool pull_read(MemberPull& p, ByteSink& sink);

// The length the unpacker writes for the member when nothing is cut short.
[[nodiscard]] int64_t pull_expected(const SurveyMember& m);

// Where the data of member `m`, pulled by `p`, ends in the archive: MDT's
// packed bytes after its header, PRS's record (a negative length counts as
// none).
[[nodiscard]] int64_t pull_data_end(const MemberPull& p, const SurveyMember& m);
