/*
 * Steps through the members of either format behind one interface, branching on the format that
 * pull_start records. Call pull_start first, then pull_next for each member. pull_read works from
 * the format's own record that pull_next left in MemberPull, so a member's bytes must be read
 * before the next is pulled.
 */
#include "archive/member_pull.h"

#include "archive/format_member.h"
#include "mdt/mdt_layout.h"
#include "prs/prs_layout.h"

PullStart pull_start(MemberPull& p, ArchiveFormat format, ArchiveReader& archive) {
    p.format = format;
    p.archive = &archive;
    p.count = 0;
    if (format == ArchiveFormat::MDT) {
        p.mdt = mdt_cursor(archive);
        return PullStart::OK;
    }
    if (!prs_read_header(archive, p.directory)) {
        return PullStart::NOT_PRS;
    }
    if (!prs_read_entries(archive, p.directory)) {
        return PullStart::NO_MEMORY;
    }
    p.prs = prs_cursor(p.directory);
    return PullStart::OK;
}

bool pull_next(MemberPull& p, SurveyMember& m) {
    if (p.format == ArchiveFormat::MDT) {
        if (!mdt_next_member(p.mdt, p.mdt_member)) {
            m = SurveyMember{};
            return false;
        }
        // The count before this member is its index, so the first gets 0; a PRS member carries its
        // entry number instead.
        member_of_mdt(p.mdt_member, p.count, m);
    } else {
        if (!prs_next_member(p.prs, p.prs_member)) {
            m = SurveyMember{};
            return false;
        }
        member_of_prs(p.prs_member, m);
    }
    ++p.count;
    return true;
}

bool pull_read(MemberPull& p, ByteSink& sink) {
    return p.format == ArchiveFormat::MDT ? mdt_read_member(*p.archive, p.mdt_member.header, sink)
                                          : prs_read_member(*p.archive, p.prs_member, sink);
}

int64_t pull_expected(const SurveyMember& m) {
    return m.unpacked > 0 ? m.unpacked : 0;
}

int64_t pull_data_end(const MemberPull& p, const SurveyMember& m) {
    const int64_t data = m.packed > 0 ? m.packed : 0;
    // An MDT offset is the header's, so offset 100 with 50 packed bytes ends at 150 plus
    // MDT_HEADER_SIZE; a packed length of -5 adds nothing.
    return p.format == ArchiveFormat::MDT ? m.offset + MDT_HEADER_SIZE + data
                                          : prs_record_end(m.offset, data);
}
