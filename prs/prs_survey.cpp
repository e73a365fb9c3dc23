#include "prs/prs_survey.h"

#include <cstring>

#include "io/member_name.h"
#include "io/survey_size.h"
#include "prs/prs_reader.h"

bool prs_survey(ArchiveReader& archive, ArchiveSurvey& s) {
    s = ArchiveSurvey{};
    s.format = ArchiveFormat::PRS;
    PrsDirectory d;
    if (!prs_read_header(archive, d)) {
        s.fault = std::memcmp(d.header, PRS_ARCHIVE_TAG, sizeof PRS_ARCHIVE_TAG) == 0
                      ? SurveyFault::SHORT_HEADER
                      : SurveyFault::NO_TAG;
        s.size = survey_size(archive);
        return true;
    }
    s.entries = d.count;
    if (!prs_read_entries(archive, d)) {
        return false;
    }
    s.size = survey_size(archive);
    // A directory cut short is still walked, as the unpacker walks it (the
    // entries it lacks read as zero): the file is no PRS archive, but its
    // members are listed where the format is given.
    if (prs_entry_offset(d.count) > s.size) {
        s.fault = SurveyFault::DIRECTORY_PAST_END;
    }
    PrsCursor c = prs_cursor(d);
    PrsMember m{};
    while (prs_next_member(c, m)) {
        SurveyMember sm;
        sm.index = m.index;
        std::memcpy(sm.name, m.name, sizeof m.name);
        sm.offset = m.record;
        sm.packed = m.length;
        sm.unpacked = m.length;
        if (!member_name_allowed(sm.name)) {
            sm.flags |= MEMBER_REFUSED;
            ++s.refused_count;
        }
        if (m.length < 0) {
            sm.flags |= MEMBER_NEGATIVE;
        }
        if (m.record < 0 || m.record >= s.size) {
            sm.flags |= MEMBER_SHORT;
            if (s.fault == SurveyFault::NONE) {
                s.fault = SurveyFault::RECORD_PAST_END;
                s.fault_member = m.index;
            }
        } else if (prs_record_end(m.record, m.length > 0 ? m.length : 0) > s.size) {
            sm.flags |= MEMBER_SHORT;
        }
        s.members.push_back(sm);
        ++s.member_count;
    }
    mark_duplicates(s);
    return true;
}
