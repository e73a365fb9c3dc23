#include "archive/member_pull.h"

#include <cstring>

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
    // Each field set once, not the record zeroed first: the name's bytes
    // are read next, and bytes read back across stores of other widths
    // stall a walk of many small members.
    m.flags = 0;
    if (p.format == ArchiveFormat::MDT) {
        if (!mdt_next_member(p.mdt, p.mdt_member)) {
            m = SurveyMember{};
            return false;
        }
        const MdtMember& mm = p.mdt_member;
        m.index = p.count;
        std::memcpy(m.name, mm.header.name, sizeof mm.header.name);
        m.offset = mm.offset;
        m.packed = mm.header.packed;
        m.unpacked = mm.header.unpacked;
    } else {
        if (!prs_next_member(p.prs, p.prs_member)) {
            m = SurveyMember{};
            return false;
        }
        const PrsMember& pm = p.prs_member;
        m.index = pm.index;
        std::memcpy(m.name, pm.name, sizeof pm.name);
        m.offset = pm.record;
        m.packed = pm.length;
        m.unpacked = pm.length;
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
