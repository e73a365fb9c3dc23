#include "mdt/mdt_rebuild.h"

#include <cstring>

#include "io/archive_limit.h"

namespace {

// Both walks read the original already opened (and checked) for the
// copies, so all see one file. A step back of one byte, as for the
// unpacker: a marker that is a member's last packed byte took its count
// from the next header.
void attach(MdtRebuildPlan& p, int fd, const FileIdentity& id, int64_t size, uint8_t* buf,
            size_t cap) {
    reader_attach(p.reader, fd, id, buf, cap, StepBack::ONE_BYTE);
    p.cursor = mdt_cursor(p.reader);
    p.size = size;
    p.span_start = p.span_end = 0;
    p.write_next = false;
    p.ended = false;
    p.adding = 0;
    p.fault = MdtRebuildFault::NONE;
    p.at = nullptr;
}

int64_t member_end(const MdtMember& m) {
    return m.offset + MDT_HEADER_SIZE + m.header.packed;
}

bool fail(MdtRebuildPlan& p, MdtRebuildFault fault) {
    p.fault = fault;
    p.at = p.member.header.name;
    return false;
}

}  // namespace

void mdt_plan_begin(MdtRebuildPlan& p, int fd, const FileIdentity& id, int64_t size,
                    uint8_t* buf, size_t cap) {
    attach(p, fd, id, size, buf, cap);
    p.choices = nullptr;
}

size_t mdt_plan_next(MdtRebuildPlan& p, RebuildMember* members, size_t cap, bool names) {
    size_t n = 0;
    while (n < cap && p.fault == MdtRebuildFault::NONE && mdt_next_member(p.cursor, p.member)) {
        switch (mdt_member_fault(p.member, p.size)) {
        case MdtFault::NEGATIVE_LENGTH:
            (void)fail(p, MdtRebuildFault::NEGATIVE_LENGTH);
            return n;
        case MdtFault::PAST_END:
            (void)fail(p, MdtRebuildFault::PAST_END);
            return n;
        case MdtFault::NONE:
            break;
        }
        const MdtHeader& h = p.member.header;
        RebuildMember& m = members[n++];
        static_assert(sizeof m.name >= sizeof h.name);
        if (names) {
            // Read only where asked: the name's bytes, just stored by the
            // walk in other widths, would stall a walk that needs none.
            std::memcpy(m.name, h.name, sizeof h.name);
        }
        m.index = 0;
        m.data = p.member.offset + MDT_HEADER_SIZE;
        m.stored = h.packed;
        m.length = h.unpacked;
        m.end = member_end(p.member);
    }
    return n;
}

bool mdt_plan_read(MdtRebuildPlan& p, const RebuildMember& m, ByteSink& sink) {
    if (!reader_seek(p.reader, m.data)) {
        return true;  // nothing read: the comparison tells
    }
    MdtHeader h{};
    std::memcpy(h.name, m.name, sizeof h.name - 1);
    h.packed = static_cast<int32_t>(m.stored);
    h.unpacked = static_cast<int32_t>(m.length);
    return mdt_read_member(p.reader, h, sink);
}

void mdt_rebuild_begin(MdtRebuildPlan& p, int fd, const FileIdentity& id, int64_t size,
                       uint8_t* buf, size_t cap, const RebuildChoices& choices) {
    attach(p, fd, id, size, buf, cap);
    p.choices = &choices;
}

bool mdt_rebuild_next(MdtRebuildPlan& p, RebuildStep& s, int64_t archive_end) {
    s = RebuildStep{};
    if (p.fault != MdtRebuildFault::NONE || p.ended) {
        return false;
    }
    const MdtMember& m = p.member;
    if (p.adding > 0) {
        // New members follow the last one; a tail shorter than a header
        // stays after them, where the unpacker still walks no header.
        if (p.adding <= p.choices->added.size()) {
            const RebuildAdded& a = p.choices->added[p.adding - 1];
            s.kind = RebuildStepKind::ADD;
            s.from = static_cast<int64_t>(p.adding - 1);
            s.name = a.name.c_str();
            s.length = a.length;
            ++p.adding;
            return true;
        }
        p.ended = true;
        if (p.cursor.end >= p.size) {
            return false;
        }
        s.kind = RebuildStepKind::COPY;
        s.from = p.cursor.end;
        s.to = p.size;
        return true;
    }
    if (p.write_next) {
        // The header's bytes no program reads stay; the lengths are new.
        p.write_next = false;
        std::memcpy(p.header, m.raw, sizeof p.header);
        s.kind = RebuildStepKind::WRITE;
        s.bytes = p.header;
        s.len = sizeof p.header;
        s.name = m.header.name;
        s.length = rebuild_replacement(*p.choices, m.header.name);
        p.span_start = p.span_end = member_end(m);
        return true;
    }
    // Kept members with no listing asked for are no steps: their span
    // grows until a member is replaced or the walk ends.
    for (;;) {
        if (!mdt_next_member(p.cursor, p.member)) {
            if (!p.choices->added.empty()) {
                p.adding = 1;
                s.kind = RebuildStepKind::COPY;
                s.from = p.span_start;
                s.to = p.span_end;
                return true;
            }
            // What follows the last member (a tail shorter than a header) stays.
            if (p.cursor.end < p.size) {
                p.span_end = p.size;
            }
            p.ended = true;
            s.kind = RebuildStepKind::COPY;
            s.from = p.span_start;
            s.to = p.span_end;
            return true;
        }
        if (rebuild_replacement(*p.choices, m.header.name) >= 0) {
            s.kind = RebuildStepKind::COPY;
            s.from = p.span_start;
            s.to = p.span_end;
            p.write_next = true;
            return true;
        }
        // The span not yet copied counts where the archive would end.
        const int64_t end =
            archive_end + (p.span_end - p.span_start) + (member_end(m) - m.offset);
        if (!archive_fits(end)) {
            return fail(p, MdtRebuildFault::PAST_LIMIT);
        }
        p.span_end = member_end(m);
        if (p.listing) {
            s.kind = RebuildStepKind::LIST;
            s.name = m.header.name;
            s.length = m.header.unpacked;
            return true;
        }
    }
}
