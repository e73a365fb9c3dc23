#include "archive/format_survey.h"

#include <memory>

#include "archive/format_member.h"
#include "io/member_name.h"
#include "io/survey_size.h"
#include "mdt/mdt_survey.h"
#include "prs/prs_survey.h"

namespace {

SurveyFault survey_fault(MdtArchiveFault f) {
    switch (f) {
    case MdtArchiveFault::NONE:
        return SurveyFault::NONE;
    case MdtArchiveFault::NEGATIVE_LENGTH:
        return SurveyFault::NEGATIVE_LENGTH;
    case MdtArchiveFault::PAST_END:
        return SurveyFault::PAST_END;
    case MdtArchiveFault::WALK_STOPPED:
        return SurveyFault::WALK_STOPPED;
    case MdtArchiveFault::NO_MEMBER:
        return SurveyFault::NO_MEMBER;
    }
    return SurveyFault::NONE;
}

SurveyFault survey_fault(PrsFault f) {
    switch (f) {
    case PrsFault::NONE:
        return SurveyFault::NONE;
    case PrsFault::NO_TAG:
        return SurveyFault::NO_TAG;
    case PrsFault::SHORT_HEADER:
        return SurveyFault::SHORT_HEADER;
    case PrsFault::DIRECTORY_PAST_END:
        return SurveyFault::DIRECTORY_PAST_END;
    case PrsFault::RECORD_PAST_END:
        return SurveyFault::RECORD_PAST_END;
    }
    return SurveyFault::NONE;
}


}  // namespace

void survey_mdt(ArchiveReader& archive, ArchiveSurvey& s, SurveyKeep keep, NameLedger* names,
                const SurveyVisit* visit) {
    s = ArchiveSurvey{};
    s.format = ArchiveFormat::MDT;
    if (names != nullptr && names->phase == LedgerPhase::COUNT && !archive.seekable) {
        names->phase = LedgerPhase::OFF;
        keep = SurveyKeep::MEMBERS;
    }
    const bool ledger = names != nullptr && names->phase != LedgerPhase::OFF;
    MdtCursor c = mdt_cursor(archive);
    MdtCheck check;  // its counts are the survey's
    MdtMember m;
    SurveyMember last;  // the member met, kept for what only the last can be
    while (mdt_next_member(c, m)) {
        if (visit != nullptr && check.members > 0) {
            visit->member(visit->context, last);
        }
        SurveyMember& sm = last;
        member_of_mdt(m, check.members, sm);
        const bool creatable = member_field_allowed(m.header.name);
        if (mdt_check_member(check, m, creatable)) {
            sm.flags |= MEMBER_NEGATIVE;
        }
        if (!creatable) {
            sm.flags |= MEMBER_REFUSED;
        } else if (ledger && names->phase == LedgerPhase::TAKE) {
            if (ledger_take(*names, sm.index).later) {
                sm.flags |= MEMBER_DUPLICATE;
                ++s.duplicate_count;
            }
        } else if (ledger) {
            ledger_meet(*names, m.header.name, sm.index, sm.offset);
        }
        if (keep == SurveyKeep::MEMBERS) {
            s.members.push_back(sm);
        }
    }
    s.member_count = check.members;
    s.refused_count = check.members - check.creatable;
    s.size = survey_size(archive);
    (void)mdt_archive_clean(check, c, s.size);
    if (check.last_short) {
        last.flags |= MEMBER_SHORT;
        if (keep == SurveyKeep::MEMBERS) {
            s.members.back().flags |= MEMBER_SHORT;
        }
    }
    if (visit != nullptr && s.member_count > 0) {
        visit->member(visit->context, last);
    }
    s.tail = check.tail;
    s.fault = survey_fault(check.fault);
    s.fault_member = check.fault_member;
    // Only the last member can run past the end: whole members before it
    // that the unpacker creates tell a cut file from bytes that were never
    // an archive (text, zeros, a few bytes), whose walk meets none.
    // The rule asked again of the last alone, not of every member met.
    s.cut_short = s.fault == SurveyFault::PAST_END && check.last_short &&
                  check.creatable - (member_field_allowed(last.name) ? 1U : 0U) > 0;
    if (keep == SurveyKeep::MEMBERS) {
        mark_duplicates(s);
    }
}

bool settle_mdt_names(ArchiveReader& archive, NameLedger& names) {
    if (names.phase != LedgerPhase::COUNT || !reader_seek(archive, 0)) {
        names.phase = LedgerPhase::OFF;
        return false;
    }
    ledger_place(names);
    if (names.marks.empty()) {
        // No name to place (every one empty or refused): no walk.
        return ledger_settle(names, mdt_name_again, nullptr);
    }
    ArchiveSurvey placed;
    survey_mdt(archive, placed, SurveyKeep::COUNTS, &names);
    auto blocks = std::make_unique<MdtNameBlocks>();
    blocks->archive = &archive;
    return ledger_settle(names, mdt_name_again, blocks.get());
}

bool survey_prs(ArchiveReader& archive, ArchiveSurvey& s) {
    s = ArchiveSurvey{};
    s.format = ArchiveFormat::PRS;
    PrsDirectory d;
    const bool tagged = prs_read_header(archive, d);
    if (tagged) {
        s.entries = d.count;
        if (!prs_read_entries(archive, d)) {
            return false;
        }
    }
    s.size = survey_size(archive);
    PrsFaultAt why;
    (void)prs_archive_clean(d, s.size, &why);
    s.fault = survey_fault(why.fault);
    s.fault_member = why.member;
    // A directory cut short is still walked, as the unpacker walks it (the
    // entries it lacks read as zero): the file is no PRS archive, but its
    // members are listed where the format is given.
    PrsCursor c = prs_cursor(d);
    PrsMember m{};
    while (tagged && prs_next_member(c, m)) {
        SurveyMember sm;
        member_of_prs(m, sm);
        if (!member_name_allowed(sm.name)) {
            sm.flags |= MEMBER_REFUSED;
            ++s.refused_count;
        }
        if (m.length < 0) {
            sm.flags |= MEMBER_NEGATIVE;
        }
        if (prs_record_fault(m, s.size) != PrsRecordFault::NONE) {
            sm.flags |= MEMBER_SHORT;
        }
        s.members.push_back(sm);
        ++s.member_count;
    }
    mark_duplicates(s);
    return true;
}
