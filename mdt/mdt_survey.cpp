#include "mdt/mdt_survey.h"

#include <cstring>
#include <memory>

#include "io/member_name.h"
#include "io/survey_size.h"
#include "mdt/mdt_reader.h"

namespace {

void fault_at(ArchiveSurvey& s, SurveyFault fault, uint32_t member) {
    if (s.fault == SurveyFault::NONE) {
        s.fault = fault;
        s.fault_member = member;
    }
}

}  // namespace

void mdt_survey(ArchiveReader& archive, ArchiveSurvey& s, SurveyKeep keep, NameLedger* names,
                const SurveyVisit* visit) {
    s = ArchiveSurvey{};
    s.format = ArchiveFormat::MDT;
    if (names != nullptr && names->phase == LedgerPhase::COUNT && !archive.seekable) {
        names->phase = LedgerPhase::OFF;
        keep = SurveyKeep::MEMBERS;
    }
    const bool ledger = names != nullptr && names->phase != LedgerPhase::OFF;
    MdtCursor c = mdt_cursor(archive);
    MdtMember m;
    SurveyMember last;
    bool stopped = false;  // the walk could not pass a member
    while (mdt_next_member(c, m)) {
        if (visit != nullptr && s.member_count > 0) {
            visit->member(visit->context, last);
        }
        SurveyMember& sm = last;  // the member met, kept for what only the last can be
        // Each field set once: bytes read back across stores of other widths
        // (a record zeroed whole, then the name copied in) stall the walk.
        sm.index = s.member_count++;
        std::memcpy(sm.name, m.header.name, sizeof m.header.name);
        sm.offset = m.offset;
        sm.packed = m.header.packed;
        sm.unpacked = m.header.unpacked;
        sm.flags = 0;
        if (!member_field_allowed(m.header.name)) {
            sm.flags |= MEMBER_REFUSED;
            ++s.refused_count;
        } else if (ledger && names->phase == LedgerPhase::TAKE) {
            if (ledger_take(*names, sm.index).later) {
                sm.flags |= MEMBER_DUPLICATE;
                ++s.duplicate_count;
            }
        } else if (ledger) {
            ledger_meet(*names, m.header.name, sm.index, sm.offset);
        }
        if (sm.packed < 0 || sm.unpacked < 0) {
            sm.flags |= MEMBER_NEGATIVE;
            fault_at(s, SurveyFault::NEGATIVE_LENGTH, sm.index);
        }
        stopped = c.ended;
        if (keep == SurveyKeep::MEMBERS) {
            s.members.push_back(sm);
        }
    }
    s.size = survey_size(archive);
    // Each header but the last was read whole before the next, so only the
    // last member can run past the end.
    if (s.member_count > 0 && last.packed >= 0 &&
        last.offset + MDT_HEADER_SIZE + last.packed > s.size) {
        last.flags |= MEMBER_SHORT;
        if (keep == SurveyKeep::MEMBERS) {
            s.members.back().flags |= MEMBER_SHORT;
        }
        fault_at(s, SurveyFault::PAST_END, last.index);
    }
    if (visit != nullptr && s.member_count > 0) {
        visit->member(visit->context, last);
    }
    // Where the members end. A walk that cannot pass its last member (its
    // end lies past 32 bits) is stopped only if a header could follow it.
    int64_t end = c.end;
    if (stopped && s.member_count > 0 && last.packed >= 0) {
        end = last.offset + MDT_HEADER_SIZE + last.packed;
        if (s.size - end >= MDT_HEADER_SIZE) {
            fault_at(s, SurveyFault::WALK_STOPPED, last.index);
        }
    }
    s.tail = s.size > end ? s.size - end : 0;
    if (keep == SurveyKeep::MEMBERS) {
        mark_duplicates(s);
    }
    if (s.fault == SurveyFault::NONE && s.refused_count == s.member_count) {
        s.fault = SurveyFault::NO_MEMBER;
    }
}

namespace {

// Names read again by offset, through a few blocks of the file: the names
// of one bucket are read in the members' order, so that most come from a
// block read for an earlier one.
struct NameBlocks {
    static constexpr int COUNT = 8;
    static constexpr int SIZE = 4096;
    const ArchiveReader* archive = nullptr;
    int64_t at[COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1};
    long got[COUNT] = {};
    uint8_t block[COUNT][SIZE] = {};
};

bool name_again(void* context, uint32_t offset, char (&name)[14]) {
    NameBlocks& b = *static_cast<NameBlocks*>(context);
    const int64_t first = int64_t{offset} + MDT_NAME_OFFSET;
    const int64_t start = first / NameBlocks::SIZE * NameBlocks::SIZE;
    if (first + MDT_NAME_FIELD > start + NameBlocks::SIZE) {
        // Across two blocks: read alone.
        return reader_read_at(*b.archive, first, reinterpret_cast<uint8_t*>(name),
                              MDT_NAME_FIELD) == MDT_NAME_FIELD;
    }
    const auto k = static_cast<int>((start / NameBlocks::SIZE) % NameBlocks::COUNT);
    if (b.at[k] != start) {
        b.got[k] = reader_read_at(*b.archive, start, b.block[k], NameBlocks::SIZE);
        b.at[k] = b.got[k] < 0 ? -1 : start;
    }
    if (b.got[k] < first - start + MDT_NAME_FIELD) {
        return false;
    }
    std::memcpy(name, b.block[k] + (first - start), MDT_NAME_FIELD);
    return true;
}

}  // namespace

bool mdt_settle_names(ArchiveReader& archive, NameLedger& names) {
    if (names.phase != LedgerPhase::COUNT || !reader_seek(archive, 0)) {
        names.phase = LedgerPhase::OFF;
        return false;
    }
    ledger_place(names);
    if (names.marks.empty()) {
        // No name to place (every one empty or refused): no walk.
        return ledger_settle(names, name_again, nullptr);
    }
    ArchiveSurvey placed;
    mdt_survey(archive, placed, SurveyKeep::COUNTS, &names);
    auto blocks = std::make_unique<NameBlocks>();
    blocks->archive = &archive;
    return ledger_settle(names, name_again, blocks.get());
}
