// The two formats' entries for the driver: each format's coding and plan
// (mdt/, prs/) joined to the run's files and buffers. The formats read
// their original and give values; every file the run opens is opened here
// or in the driver.
#include "pack/pack_formats.h"

#include <cstring>

#include "io/archive_limit.h"
#include "mdt/mdt_pack.h"
#include "mdt/mdt_rebuild.h"
#include "pack/pack_run.h"
#include "prs/prs_pack.h"
#include "prs/prs_rebuild.h"

namespace {

// MDT/PAR.

size_t mdt_opening(const PackInput& input, uint8_t (&opening)[MEMBER_OPENING_MAX]) {
    // cppcheck-suppress knownConditionTrueFalse
    static_assert(MEMBER_OPENING_MAX >= MDT_HEADER_SIZE);
    uint8_t header[MDT_HEADER_SIZE];
    // No lengths are known yet: write_coded_member has mdt_member_end fill them in and patches the
    // header once the bytes are coded. It copies MDT_HEADER_SIZE bytes from `opening` without
    // looking at the count, so the whole header must be set here.
    mdt_new_member_header(header, reinterpret_cast<const uint8_t*>(input.name.data()),
                          input.name.size());
    std::memcpy(opening, header, sizeof header);
    return sizeof header;
}

// Both walks read through the scratch buffer.
bool mdt_begin(PackRun& run) {
    const Original& o = run.original;
    mdt_plan_begin(run.plan.mdt, o.fd, o.look.identity, o.look.size, run.buffers.scratch,
                   run.buffers.scratch_cap);
    return true;
}

size_t mdt_next(PackRun& run, RebuildMember* members, size_t cap) {
    // plan_rebuild passes over the names when the folder lists no file, so the plan is told not to
    // give them.
    return mdt_plan_next(run.plan.mdt, members, cap, !run.folder.listed.empty());
}

// Decodes the member afresh from the original and compares it with the
// file. The archive's buffer is free until the writing begins.
MatchResult mdt_compare(PackRun& run, const RebuildMember& m, const PackInput& input) {
    FileCompare fc;
    ByteSink sink;
    const PackBuffers& b = run.buffers;
    // The plan holds the scratch buffer, so the file is compared through the other two. Each is
    // used up to PACK_SCRATCH_SIZE bytes, and so must hold at least that many.
    if (!compare_begin(run.options, fc, input, b.in, PACK_SCRATCH_SIZE, b.out, PACK_SCRATCH_SIZE,
                       sink)) {
        return MatchResult::UNREADABLE;
    }
    (void)mdt_plan_read(run.plan.mdt, m, sink);  // a "differs" is in `fc`
    return compare_end(fc, sink);
}

bool mdt_write_begin(PackRun& run, const RebuildChoices& choices) {
    const Original& o = run.original;
    // Takes over the plan state of the first walk, so all comparing must be over. The caller has
    // moved the original back to its start. By now the archive's buffer may hold bytes not yet
    // written, which is why reading stays in the scratch buffer.
    mdt_rebuild_begin(run.plan.mdt, o.fd, o.look.identity, o.look.size, run.buffers.scratch,
                      run.buffers.scratch_cap, choices);
    run.plan.mdt.listing = run.options.verbose;
    return true;
}

bool mdt_write_next(PackRun& run, RebuildStep& s) {
    // A coded member's length is known only after it is written, so the plan is told where the
    // archive now ends. Each step must therefore be carried out before the next is asked for. A
    // walk that only lists writes nothing, and the offset stands still.
    return mdt_rebuild_next(run.plan.mdt, s, output_offset(run.out));
}

bool mdt_fault(const PackRun& run, PackEvent& e) {
    const MdtRebuildPlan& p = run.plan.mdt;
    e = PackEvent{};
    e.path = run.options.original;
    switch (p.fault) {
    case MdtRebuildFault::NONE:
        return false;
    case MdtRebuildFault::NEGATIVE_LENGTH:
        e.kind = PackEventKind::NEGATIVE_LENGTH;
        return true;
    case MdtRebuildFault::PAST_END:
        e.kind = PackEventKind::MDT_PACKED_PAST_END;
        return true;
    case MdtRebuildFault::PAST_LIMIT:
        e.kind = PackEventKind::PAST_LIMIT;
        // The event's `member` is what counts only where it has no path, so the path set above is
        // taken back. The name is not copied: the event must be used while the plan stands.
        e.path = nullptr;
        e.member = p.at;
        return true;
    }
    return false;
}

// `inputs_fit` and `write_opening` stay null: no directory stands before the members, and a packed
// length cannot be checked beforehand, so write_coded_member checks the limit piece by piece.
PackFormat mdt_pack_format() {
    PackFormat f;
    f.rule = MDT_NAME_RULE;
    f.format = ArchiveFormat::MDT;
    f.not_archive = PackEventKind::EXISTS_NOT_MDT;
    f.coding = MemberCoding::RUN_LENGTH;
    f.member_opening = mdt_opening;
    f.plan_begin = mdt_begin;
    f.plan_next = mdt_next;
    f.compare = mdt_compare;
    f.compare_order = CompareOrder::BY_NAME;
    f.rebuild_begin = mdt_write_begin;
    f.rebuild_next = mdt_write_next;
    f.plan_fault = mdt_fault;
    return f;
}

// PRS.

// Offsets and lengths are signed 32-bit: every record must end below 2 GiB.
bool prs_inputs_fit(const PackOptions& o, const std::vector<PackInput>& inputs) {
    if (inputs.size() > static_cast<size_t>(PRS_MAX_MEMBERS)) {
        pack_say(o, PackEventKind::TOO_MANY_MEMBERS, o.archive);
        return false;
    }
    // The records start after a directory whose size depends on the number of members. The first
    // file to cross the limit is the one named: of three files of 1 GiB each, the second is told,
    // since two lengths alone make 2147483648, one past 2^31 - 1.
    int64_t end = prs_new_records_start(inputs.size());
    for (const PackInput& in : inputs) {
        end = prs_record_end(end, in.look.size);
        if (!archive_fits(end)) {
            pack_say(o, PackEventKind::PAST_LIMIT, in.path.c_str());
            return false;
        }
    }
    return true;
}

// The header and the directory, every length known from the looks.
bool prs_directory(PackRun& run, const std::vector<PackInput>& inputs) {
    uint8_t header[PRS_HEADER_SIZE];
    prs_format_header(header, inputs.size());
    bool ok = output_write(run.out, header, sizeof header);
    for (size_t i = 0; ok && i < inputs.size(); ++i) {
        uint8_t entry[PRS_ENTRY_SIZE];
        // The length is promised before the file is read and is not patched later. Entries follow
        // the order of `inputs`, the same order in which create_archive writes the members.
        prs_new_entry(entry, reinterpret_cast<const uint8_t*>(inputs[i].name.data()),
                      inputs[i].name.size(), inputs[i].look.size);
        ok = output_write(run.out, entry, sizeof entry);
    }
    // A failed write is not told here; create_archive tells it.
    return ok;
}

size_t prs_opening(const PackInput& /*input*/, uint8_t (&opening)[MEMBER_OPENING_MAX]) {
    // The same bytes open every new record, as the name and length stand in the directory.
    std::memcpy(opening, PRS_NEW_RECORD_OPENING, sizeof PRS_NEW_RECORD_OPENING);
    return sizeof PRS_NEW_RECORD_OPENING;
}

// The first walk reads through the archive's buffer, free until the
// writing begins; the writing walk through the scratch buffer.
bool prs_begin(PackRun& run) {
    const Original& o = run.original;
    return prs_plan_begin(run.plan.prs, o.fd, o.look.identity, o.look.size, run.buffers.out,
                          run.buffers.out_cap);
}

size_t prs_next(PackRun& run, RebuildMember* members, size_t cap) {
    return prs_plan_next(run.plan.prs, members, cap, !run.folder.listed.empty());
}

MatchResult prs_compare(PackRun& run, const RebuildMember& m, const PackInput& input) {
    FileCompare fc;
    ByteSink sink;
    const PackBuffers& b = run.buffers;
    // The reverse of mdt_compare: here the plan holds the archive's buffer, so the scratch buffer
    // is free for comparing.
    if (!compare_begin(run.options, fc, input, b.in, b.in_cap, b.scratch, b.scratch_cap, sink)) {
        return MatchResult::UNREADABLE;
    }
    (void)prs_plan_read(run.plan.prs, m, sink);  // a "differs" is in `fc`
    return compare_end(fc, sink);
}

bool prs_write_begin(PackRun& run, const RebuildChoices& choices) {
    const Original& o = run.original;
    // The choices carry the size of each replacing or added file, so new lengths can be known
    // before any member is written.
    return prs_rebuild_begin(run.plan.prs, o.fd, o.look.identity, o.look.size,
                             run.buffers.scratch, run.buffers.scratch_cap, choices);
}

bool prs_write_next(PackRun& run, RebuildStep& s) {
    return prs_rebuild_next(run.plan.prs, s);
}

PackEventKind prs_fault_kind(PrsRebuildFault fault) {
    switch (fault) {
    case PrsRebuildFault::CUT_SHORT_HEADER:
        return PackEventKind::PRS_CUT_SHORT_HEADER;
    case PrsRebuildFault::NOT_PRS:
        return PackEventKind::PRS_NOT_AN_ARCHIVE;
    case PrsRebuildFault::DIRECTORY_PAST_END:
        return PackEventKind::PRS_DIRECTORY_PAST_END;
    case PrsRebuildFault::DATA_OFFSET_IN_DIRECTORY:
        return PackEventKind::PRS_DATA_OFFSET_IN_DIRECTORY;
    case PrsRebuildFault::NO_MEMORY:
        return PackEventKind::PRS_NO_MEMORY_FOR_DIRECTORY;
    case PrsRebuildFault::NEGATIVE_LENGTH:
        return PackEventKind::NEGATIVE_LENGTH;
    case PrsRebuildFault::DATA_PAST_END:
        return PackEventKind::PRS_DATA_PAST_END;
    case PrsRebuildFault::PAST_LIMIT:
        return PackEventKind::PAST_LIMIT;
    case PrsRebuildFault::TOO_MANY_MEMBERS:
        return PackEventKind::TOO_MANY_MEMBERS;
    // prs_fault returns before asking for the kind of NONE, so only CHANGED comes this way.
    case PrsRebuildFault::CHANGED:
    case PrsRebuildFault::NONE:
        break;
    }
    return PackEventKind::CHANGED;
}

bool prs_fault(const PackRun& run, PackEvent& e) {
    const PrsRebuildPlan& p = run.plan.prs;
    e = PackEvent{};
    if (p.fault == PrsRebuildFault::NONE) {
        return false;
    }
    e.kind = prs_fault_kind(p.fault);
    if (p.fault == PrsRebuildFault::PAST_LIMIT) {
        e.member = p.at;
    } else if (p.fault == PrsRebuildFault::TOO_MANY_MEMBERS) {
        // The count at fault is that of the archive to be made, so it is named, as in
        // prs_inputs_fit.
        e.path = run.options.archive;
    } else {
        e.path = run.options.original;
    }
    return true;
}

PackFormat prs_pack_format() {
    PackFormat f;
    f.rule = PRS_NAME_RULE;
    f.format = ArchiveFormat::PRS;
    f.not_archive = PackEventKind::EXISTS_NOT_PRS;
    f.coding = MemberCoding::STORED;
    f.inputs_fit = prs_inputs_fit;
    f.write_opening = prs_directory;
    f.member_opening = prs_opening;
    f.plan_begin = prs_begin;
    f.plan_next = prs_next;
    f.compare = prs_compare;
    // Members met 2nd, 5th and 9th are compared as 9, 5, 2.
    f.compare_order = CompareOrder::LAST_FIRST;
    f.rebuild_begin = prs_write_begin;
    f.rebuild_next = prs_write_next;
    f.plan_fault = prs_fault;
    return f;
}

}  // namespace

// Both are filled by a call as the program starts, so another file's static initializer must not
// rely on them.
const PackFormat MDT_PACK_FORMAT = mdt_pack_format();
const PackFormat PRS_PACK_FORMAT = prs_pack_format();

const PackFormat& pack_format_of(ArchiveFormat format) {
    // Any format but PRS, UNKNOWN included, gives the MDT entry.
    return format == ArchiveFormat::PRS ? PRS_PACK_FORMAT : MDT_PACK_FORMAT;
}
