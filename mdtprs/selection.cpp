/*
 * Carries the member patterns through a walk of an archive: the selection is built first, members
 * are put to it one by one, and only after the last can the unmatched patterns be told.
 */
#include "mdtprs/selection.h"

#include <utility>

#include "mdtprs/messages.h"

Selection selection_of(std::vector<std::string> patterns, bool match_case) {
    Selection s{std::move(patterns), match_case ? MDTPRS_MATCH_CASE : 0u};
    // Sized from s.patterns, as the argument has been moved from; the loops below index both
    // vectors together, so their lengths must stay equal.
    s.matched.assign(s.patterns.size(), false);
    return s;
}

bool selection_takes(Selection& s, const mdtprs_member& m) {
    if (s.patterns.empty()) {
        return true;
    }
    // Every pattern tried, so that each that matches is marked.
    bool any = false;
    for (size_t i = 0; i < s.patterns.size(); ++i) {
        if (mdtprs_match_member(s.patterns[i].c_str(), &m, s.flags) != 0) {
            s.matched[i] = true;
            any = true;
        }
    }
    return any;
}

int selection_select(void* context, const mdtprs_member* m) {
    return selection_takes(*static_cast<Selection*>(context), *m) ? 1 : 0;
}

Status selection_unmatched(const Selection& s, const std::string& archive) {
    Status status = STATUS_OK;
    // Without patterns the loop makes no round and the result stays OK.
    for (size_t i = 0; i < s.patterns.size(); ++i) {
        if (!s.matched[i]) {
            say_error(archive, s.patterns[i], "no such member");
            status = STATUS_REFUSED;
        }
    }
    return status;
}
