/*
 * Finds the members whose file a later member of the same name replaces, in one forward pass over
 * a map from name to latest index.
 */
#include "archive/archive_model.h"

#include <cstddef>

bool replaces_earlier(LatestOfName& names, const char* name, uint32_t index,
                      uint32_t& earlier) {
    const auto [at, added] = names.latest.try_emplace(name, index);
    if (added) {
        return false;
    }
    // try_emplace leaves an existing entry alone, so the old index must be copied out before it is
    // overwritten.
    earlier = at->second;
    at->second = index;
    return true;
}

void mark_duplicates(ArchiveSurvey& s) {
    LatestOfName names;
    for (size_t i = 0; i < s.members.size(); ++i) {
        uint32_t earlier = 0;
        // A refused name is never written, so it replaces nothing.
        if ((s.members[i].flags & MEMBER_REFUSED) == 0 &&
            replaces_earlier(names, s.members[i].name, static_cast<uint32_t>(i), earlier)) {
            // One name at 0, 2 and 5: the pass flags 0, then 2, and 5 stays unflagged.
            s.members[earlier].flags |= MEMBER_DUPLICATE;
            ++s.duplicate_count;
        }
    }
}

uint32_t count_flagged(const ArchiveSurvey& s, unsigned flag) {
    uint32_t n = 0;
    for (const SurveyMember& m : s.members) {
        n += (m.flags & flag) != 0 ? 1 : 0;
    }
    return n;
}
