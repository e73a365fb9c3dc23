#include "mdt_survey.h"

#include <cstring>

#include "mdt_reader.h"
#include "member_name.h"
#include "survey_size.h"

namespace {

void fault_at(ArchiveSurvey& s, SurveyFault fault, uint32_t member) {
    if (s.fault == SurveyFault::NONE) {
        s.fault = fault;
        s.fault_member = member;
    }
}

}  // namespace

void mdt_survey(ArchiveReader& archive, ArchiveSurvey& s, SurveyKeep keep) {
    s = ArchiveSurvey{};
    s.format = ArchiveFormat::MDT;
    MdtCursor c = mdt_cursor(archive);
    MdtMember m;
    SurveyMember last;
    bool stopped = false;  // the walk could not pass a member
    LatestOfName names;  // counting alone: the names met
    while (mdt_next_member(c, m)) {
        SurveyMember& sm = last;  // the member met, kept for what only the last can be
        sm = SurveyMember{};
        sm.index = s.member_count++;
        std::memcpy(sm.name, m.header.name, sizeof m.header.name);
        sm.offset = m.offset;
        sm.packed = m.header.packed;
        sm.unpacked = m.header.unpacked;
        uint32_t earlier = 0;
        if (!member_name_allowed(sm.name)) {
            sm.flags |= MEMBER_REFUSED;
            ++s.refused_count;
        } else if (keep == SurveyKeep::COUNTS &&
                   replaces_earlier(names, sm.name, sm.index, earlier)) {
            ++s.duplicate_count;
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
        if (keep == SurveyKeep::MEMBERS) {
            s.members.back().flags |= MEMBER_SHORT;
        }
        fault_at(s, SurveyFault::PAST_END, last.index);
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
