#include "prs/prs_rebuild.h"

#include <cstring>

#include "io/archive_limit.h"
#include "prs/prs_pack.h"

namespace {

// The start of a header that the file's end cuts off: the tag as far as
// it goes.
bool cut_short_header(const PrsDirectory& d, int64_t size) {
    const size_t n = size < static_cast<int64_t>(sizeof PRS_ARCHIVE_TAG) ? static_cast<size_t>(size)
                                                                         : sizeof PRS_ARCHIVE_TAG;
    return size > 0 && size < PRS_HEADER_SIZE && std::memcmp(d.header, PRS_ARCHIVE_TAG, n) == 0;
}

int64_t directory_end(const PrsDirectory& d) {
    return PRS_HEADER_SIZE + PRS_ENTRY_SIZE * static_cast<int64_t>(d.count);
}

// Reads the header and the directory, the reader at the file's start, and
// checks every tagged member's record; `records_end` is then where the last
// data record ends.
PrsRebuildFault read_original(ArchiveReader& r, int64_t size, PrsDirectory& d,
                              int64_t& records_end) {
    const bool header = prs_read_header(r, d);
    if (cut_short_header(d, size)) {
        return PrsRebuildFault::CUT_SHORT_HEADER;
    }
    if (size < PRS_HEADER_SIZE || !header) {
        return PrsRebuildFault::NOT_PRS;
    }
    if (directory_end(d) > size) {
        return PrsRebuildFault::DIRECTORY_PAST_END;
    }
    if (d.data_offset < directory_end(d)) {
        return PrsRebuildFault::DATA_OFFSET_IN_DIRECTORY;
    }
    if (!prs_read_entries(r, d)) {
        return PrsRebuildFault::NO_MEMORY;
    }
    PrsCursor c = prs_cursor(d);
    PrsMember m{};
    while (prs_next_member(c, m)) {
        if (m.length < 0) {
            return PrsRebuildFault::NEGATIVE_LENGTH;
        }
        if (prs_record_end(m.record, m.length) > size) {
            return PrsRebuildFault::DATA_PAST_END;
        }
    }
    records_end = c.record;
    return PrsRebuildFault::NONE;
}

bool begin(PrsRebuildPlan& p, int fd, const FileIdentity& id, int64_t size, uint8_t* buf,
           size_t cap) {
    reader_attach(p.reader, fd, id, buf, cap, StepBack::NONE);
    p.directory = PrsDirectory{};
    p.fd = fd;
    p.size = size;
    p.records_end = 0;
    p.stage = 0;
    p.list_next = false;
    p.at = nullptr;
    p.fault = read_original(p.reader, size, p.directory, p.records_end);
    p.cursor = prs_cursor(p.directory);
    return p.fault == PrsRebuildFault::NONE;
}

// The new length of a member's record: its file's, where it is replaced.
int64_t new_length(const PrsRebuildPlan& p, const PrsMember& m) {
    const int64_t replaced = rebuild_replacement(*p.choices, m.name);
    return replaced >= 0 ? replaced : m.length;
}

bool copy(RebuildStep& s, int64_t from, int64_t to) {
    s.kind = RebuildStepKind::COPY;
    s.from = from;
    s.to = to;
    return true;
}

bool bytes(RebuildStep& s, const uint8_t* data, size_t len) {
    s.kind = RebuildStepKind::BYTES;
    s.bytes = data;
    s.len = len;
    return true;
}

// The stages of the writing walk, in their order.
enum Stage : int { HEADER, ENTRIES, NEW_ENTRIES, PATCHES, RECORDS, NEW_RECORDS, TAIL, DONE };

}  // namespace

bool prs_plan_begin(PrsRebuildPlan& p, int fd, const FileIdentity& id, int64_t size,
                    uint8_t* buf, size_t cap) {
    p.choices = nullptr;
    return begin(p, fd, id, size, buf, cap);
}

size_t prs_plan_next(PrsRebuildPlan& p, RebuildMember* members, size_t cap, bool names) {
    size_t n = 0;
    while (n < cap && prs_next_member(p.cursor, p.member)) {
        RebuildMember& m = members[n++];
        static_assert(sizeof m.name >= sizeof p.member.name);
        if (names) {
            std::memcpy(m.name, p.member.name, sizeof p.member.name);
        }
        m.index = p.member.index;
        m.data = p.member.record;
        m.stored = p.member.length;
        m.length = p.member.length;
        m.end = prs_record_end(p.member.record, p.member.length);
    }
    return n;
}

bool prs_plan_read(PrsRebuildPlan& p, const RebuildMember& m, ByteSink& sink) {
    PrsMember member{};
    member.index = m.index;
    std::memcpy(member.name, m.name, sizeof member.name);
    member.length = static_cast<int32_t>(m.length);
    member.record = m.data;
    return prs_read_member(p.reader, member, sink);
}

bool prs_rebuild_begin(PrsRebuildPlan& p, int fd, const FileIdentity& id, int64_t size,
                       uint8_t* buf, size_t cap, const RebuildChoices& choices) {
    p.choices = &choices;
    if (!begin(p, fd, id, size, buf, cap)) {
        p.fault = PrsRebuildFault::CHANGED;
        return false;
    }
    // The limits first, in a walk of their own: a directory of up to 2 MiB
    // may reach the file as it is written, and a run past the limit must be
    // refused before anything is written.
    // New members' entries follow the original's, which moves the data
    // (the offset is 16 bits) by an entry each.
    const size_t added = choices.added.size();
    const int64_t moved = PRS_ENTRY_SIZE * static_cast<int64_t>(added);
    if (added > 0 && (p.directory.count + added > static_cast<size_t>(PRS_MAX_MEMBERS) ||
                      p.directory.data_offset + moved > 0xffff)) {
        p.fault = PrsRebuildFault::TOO_MANY_MEMBERS;
        return false;
    }
    int64_t end = p.directory.data_offset + moved;
    PrsCursor c = prs_cursor(p.directory);
    while (prs_next_member(c, p.member)) {
        end = prs_record_end(end, new_length(p, p.member));
        if (!archive_fits(end)) {
            p.fault = PrsRebuildFault::PAST_LIMIT;
            p.at = p.member.name;
            return false;
        }
    }
    for (const RebuildAdded& a : choices.added) {
        end = prs_record_end(end, a.length);
        if (!archive_fits(end)) {
            p.fault = PrsRebuildFault::PAST_LIMIT;
            p.at = a.name.c_str();
            return false;
        }
    }
    p.add_next = 0;
    std::memcpy(p.header, p.directory.header, sizeof p.header);
    if (added > 0) {
        store_le16(p.header + PRS_COUNT_OFFSET, static_cast<uint16_t>(p.directory.count + added));
        store_le16(p.header + PRS_DATA_OFFSET_OFFSET,
                   static_cast<uint16_t>(p.directory.data_offset + moved));
    }
    return true;
}

bool prs_rebuild_next(PrsRebuildPlan& p, RebuildStep& s) {
    s = RebuildStep{};
    const PrsDirectory& d = p.directory;
    switch (p.stage) {
    case HEADER:
        p.stage = ENTRIES;
        return bytes(s, p.header, sizeof p.header);
    case ENTRIES:
        p.stage = NEW_ENTRIES;
        p.cursor = prs_cursor(d);
        return bytes(s, d.entries.get(), static_cast<size_t>(d.count) * PRS_ENTRY_SIZE);
    case NEW_ENTRIES:
        if (p.add_next < p.choices->added.size()) {
            const RebuildAdded& a = p.choices->added[p.add_next++];
            prs_new_entry(p.entry, reinterpret_cast<const uint8_t*>(a.name.data()), a.name.size(),
                          a.length);
            return bytes(s, p.entry, sizeof p.entry);
        }
        p.add_next = 0;
        p.stage = PATCHES;
        [[fallthrough]];
    case PATCHES:
        // A replaced member's entry keeps all but its length (the
        // original's entries give the records' places).
        while (prs_next_member(p.cursor, p.member)) {
            const int64_t replaced = rebuild_replacement(*p.choices, p.member.name);
            if (replaced >= 0) {
                std::memcpy(p.entry, prs_entry(d, p.member.index), sizeof p.entry);
                prs_store_entry_length(p.entry, static_cast<int32_t>(replaced));
                s.kind = RebuildStepKind::PATCH;
                s.from = prs_entry_offset(p.member.index);
                s.bytes = p.entry;
                s.len = sizeof p.entry;
                return true;
            }
        }
        p.stage = RECORDS;
        p.cursor = prs_cursor(d);
        // The bytes between the directory and the first record stay.
        return copy(s, directory_end(d), d.data_offset < p.size ? d.data_offset : p.size);
    case RECORDS:
        if (p.list_next) {
            p.list_next = false;
            s.kind = RebuildStepKind::LIST;
            s.name = p.member.name;
            s.length = p.member.length;
            return true;
        }
        if (prs_next_member(p.cursor, p.member)) {
            const PrsMember& m = p.member;
            const int64_t replaced = rebuild_replacement(*p.choices, m.name);
            if (replaced < 0) {
                p.list_next = true;
                return copy(s, m.record, prs_record_end(m.record, m.length));
            }
            // The bytes that open the record stay, as the entry's other bytes do.
            if (platform_read_at(p.fd, m.record, p.opening, sizeof p.opening) !=
                static_cast<long>(sizeof p.opening)) {
                p.fault = PrsRebuildFault::CHANGED;
                return false;
            }
            s.kind = RebuildStepKind::WRITE;
            s.bytes = p.opening;
            s.len = sizeof p.opening;
            s.name = m.name;
            s.length = replaced;
            return true;
        }
        p.stage = NEW_RECORDS;
        [[fallthrough]];
    case NEW_RECORDS:
        // New members' records follow the last one, before whatever follows it.
        if (p.add_next < p.choices->added.size()) {
            const RebuildAdded& a = p.choices->added[p.add_next];
            s.kind = RebuildStepKind::ADD;
            s.from = static_cast<int64_t>(p.add_next++);
            s.name = a.name.c_str();
            s.length = a.length;
            return true;
        }
        p.stage = TAIL;
        // Whatever follows the last record stays.
        if (p.records_end < p.size) {
            return copy(s, p.records_end, p.size);
        }
        p.stage = DONE;
        return false;
    case TAIL:
        p.stage = DONE;
        return false;
    default:
        return false;
    }
}
