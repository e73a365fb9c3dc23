// MEMBER operands of list, extract and cat: patterns by libmdtprs's rule
// (mdtprs_match_member), each marked once it matches, so that one that
// matched no member is said.
#pragma once

#include <string>
#include <vector>

#include "include/mdtprs/mdtprs.h"
#include "io/status.h"

struct Selection {
    std::vector<std::string> patterns;  // empty: every member
    unsigned flags = 0;                 // MDTPRS_MATCH_CASE where asked
    std::vector<bool> matched{};
};

[[nodiscard]] Selection selection_of(std::vector<std::string> patterns, bool match_case);

// Whether the member is selected, each pattern that matches it marked.
[[nodiscard]] bool selection_takes(Selection& s, const mdtprs_member& m);

// The same as an extraction's select callback (`context` a Selection).
int selection_select(void* context, const mdtprs_member* m);

// Each pattern that matched no member of `archive` said ("no such
// member"): REFUSED where one did not, else OK.
[[nodiscard]] Status selection_unmatched(const Selection& s, const std::string& archive);
