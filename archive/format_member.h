// The one turn of each format's member into the model's: the MDT walk's
// member (its header) and the PRS directory's (its entry and record) as a
// SurveyMember, for the surveys and the pull alike. No flag is set: what is
// odd about a member is the survey's to say.
#pragma once

#include <cstdint>
#include <cstring>

#include "archive/archive_model.h"
#include "mdt/mdt_reader.h"
#include "prs/prs_reader.h"

static_assert(sizeof(MdtHeader::name) == sizeof(SurveyMember::name));
static_assert(sizeof(PrsMember::name) <= sizeof(SurveyMember::name));

// `index` is its place in the walk. Each field set once: bytes read back
// across stores of other widths (a record zeroed whole, then the name
// copied in) stall a walk of many small members.
inline void member_of_mdt(const MdtMember& m, uint32_t index, SurveyMember& sm) {
    sm.index = index;
    std::memcpy(sm.name, m.header.name, sizeof m.header.name);
    sm.offset = m.offset;
    sm.packed = m.header.packed;
    sm.unpacked = m.header.unpacked;
    sm.flags = 0;
}

// Its index is its entry; its offset, its data record; both lengths the
// stored one. The name's last byte is left as it stands (a PRS name is
// zero-ended within 13).
inline void member_of_prs(const PrsMember& m, SurveyMember& sm) {
    sm.index = m.index;
    std::memcpy(sm.name, m.name, sizeof m.name);
    sm.offset = m.record;
    sm.packed = m.length;
    sm.unpacked = m.length;
    sm.flags = 0;
}
