/*
 * Finds which members of a kept survey are replaced by later ones, and counts members by flag.
 */
#include "archive_survey.h"

#include <string_view>
#include <unordered_map>

void mark_duplicates(ArchiveSurvey& s) {
    std::unordered_map<std::string_view, size_t> last;
    last.reserve(s.members.size());
    for (size_t i = 0; i < s.members.size(); ++i) {
        if ((s.members[i].flags & MEMBER_REFUSED) != 0) {
            continue;  // never written, so it replaces nothing
        }
        // The key points into the member's own name field, so s.members must not grow or move
        // during the loop.
        const auto [at, added] = last.try_emplace(std::string_view(s.members[i].name), i);
        if (!added) {
            // Names A, B, A, A: members 0 and 2 are flagged and the count is 2.
            s.members[at->second].flags |= MEMBER_DUPLICATE;
            ++s.duplicate_count;
            at->second = i;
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
