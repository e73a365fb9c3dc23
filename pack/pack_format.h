// What the packers' driver needs of a format, filled by name for each
// format in pack_formats.cpp: its name rule, what an existing ARCHIVE must
// identify as, how a member's bytes are stored, and the format's plan of a
// rebuild, pulled step by step (io/rebuild_step.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/archive_model.h"
#include "io/rebuild_step.h"
#include "pack/file_compare.h"
#include "pack/input_files.h"
#include "pack/pack_event.h"
#include "pack/pack_options.h"

struct PackRun;

enum class MemberCoding {
    STORED,      // the file's bytes as they are
    RUN_LENGTH,  // run-length coded, the lengths patched into the header after
};

// The order in which a rebuild compares the files with their members.
enum class CompareOrder {
    BY_NAME,     // by the members' names
    LAST_FIRST,  // the member met last first
};

// The most bytes that open a member (a header, a record's opening).
inline constexpr size_t MEMBER_OPENING_MAX = 32;

struct PackFormat {
    NameRule rule{};
    ArchiveFormat format = ArchiveFormat::UNKNOWN;  // what an existing ARCHIVE must identify as
    PackEventKind not_archive = PackEventKind::EXISTS_NOT_MDT;  // an ARCHIVE that is none
    MemberCoding coding = MemberCoding::STORED;
    // A new archive: what can be refused before anything is written (the
    // format's limits); told. nullptr: nothing.
    bool (*inputs_fit)(const PackOptions& o, const std::vector<PackInput>& inputs) = nullptr;
    // A new archive: what stands before the first member (a directory);
    // false on a write failure. nullptr: nothing.
    bool (*write_opening)(PackRun& run, const std::vector<PackInput>& inputs) = nullptr;
    // A new archive: the bytes that open the member of `input`; their count.
    size_t (*member_opening)(const PackInput& input, uint8_t (&opening)[MEMBER_OPENING_MAX]) =
        nullptr;
    // A rebuild's first walk: begun (false where the original cannot be
    // rebuilt), its members in turn (up to `cap` a call, so that a walk of
    // millions of headers costs the format's reading, not a call a member;
    // 0 after the last; names only where the folder has files), and a
    // member compared with its file.
    bool (*plan_begin)(PackRun& run) = nullptr;
    size_t (*plan_next)(PackRun& run, RebuildMember* members, size_t cap) = nullptr;
    MatchResult (*compare)(PackRun& run, const RebuildMember& m, const PackInput& input) = nullptr;
    CompareOrder compare_order = CompareOrder::BY_NAME;
    // A rebuild's writing walk with the driver's choices: begun (false at a
    // fault), then each step.
    bool (*rebuild_begin)(PackRun& run, const RebuildChoices& choices) = nullptr;
    bool (*rebuild_next)(PackRun& run, RebuildStep& s) = nullptr;
    // The plan's fault as an event, where it stopped at one; false if none.
    bool (*plan_fault)(const PackRun& run, PackEvent& e) = nullptr;
};
