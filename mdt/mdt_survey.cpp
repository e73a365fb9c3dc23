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

void mdt_survey(ArchiveReader& archive, ArchiveSurvey& s) {
    s = ArchiveSurvey{};
    s.format = ArchiveFormat::MDT;
    MdtCursor c = mdt_cursor(archive);
    MdtMember m;
    bool stopped = false;  // the walk could not pass a member
    while (mdt_next_member(c, m)) {
        SurveyMember sm;
        sm.index = static_cast<uint32_t>(s.members.size());
        std::memcpy(sm.name, m.header.name, sizeof m.header.name);
        sm.offset = m.offset;
        sm.packed = m.header.packed;
        sm.unpacked = m.header.unpacked;
        if (!member_name_allowed(reinterpret_cast<const uint8_t*>(sm.name),
                                 strnlen(sm.name, MEMBER_NAME_MAX + 1))) {
            sm.flags |= MEMBER_REFUSED;
        }
        if (sm.packed < 0 || sm.unpacked < 0) {
            sm.flags |= MEMBER_NEGATIVE;
            fault_at(s, SurveyFault::NEGATIVE_LENGTH, sm.index);
        }
        stopped = c.ended;
        s.members.push_back(sm);
    }
    s.size = survey_size(archive);
    for (SurveyMember& sm : s.members) {
        if (sm.packed >= 0 && sm.offset + MDT_HEADER_SIZE + sm.packed > s.size) {
            sm.flags |= MEMBER_SHORT;
            fault_at(s, SurveyFault::PAST_END, sm.index);
        }
    }
    // Where the members end. A walk that cannot pass its last member (its
    // end lies past 32 bits) is stopped only if a header could follow it.
    int64_t end = c.end;
    if (stopped && !s.members.empty() && s.members.back().packed >= 0) {
        const SurveyMember& last = s.members.back();
        end = last.offset + MDT_HEADER_SIZE + last.packed;
        if (s.size - end >= MDT_HEADER_SIZE) {
            fault_at(s, SurveyFault::WALK_STOPPED, last.index);
        }
    }
    s.tail = s.size > end ? s.size - end : 0;
    mark_duplicates(s);
    if (s.fault == SurveyFault::NONE &&
        count_flagged(s, MEMBER_REFUSED) == static_cast<uint32_t>(s.members.size())) {
        s.fault = SurveyFault::NO_MEMBER;
    }
}
