#include "mdt/mdt_survey.h"

#include <cstring>

#include "io/archive_reader.h"

bool mdt_archive_clean(MdtCheck& k, const MdtCursor& c, int64_t size) {
    const auto fault_at = [&k](MdtArchiveFault fault) {
        if (k.fault == MdtArchiveFault::NONE) {
            k.fault = fault;
            k.fault_member = k.members - 1;
        }
    };
    // Where the members end: the last one's packed bytes' end (a walk that
    // ended at a negative packed length, at that header's end, in the file).
    const int64_t end = c.stopped ? c.stopped_end : c.end;
    k.last_short = k.members > 0 && end > size;
    if (k.last_short) {
        fault_at(MdtArchiveFault::PAST_END);
    }
    // A walk that cannot pass its last member (its end lies past 32 bits)
    // is stopped only if a header could follow it.
    if (c.stopped && size - end >= MDT_HEADER_SIZE) {
        fault_at(MdtArchiveFault::WALK_STOPPED);
    }
    k.tail = size > end ? size - end : 0;
    if (k.fault == MdtArchiveFault::NONE && k.creatable == 0) {
        k.fault = MdtArchiveFault::NO_MEMBER;
    }
    return k.fault == MdtArchiveFault::NONE;
}

bool mdt_name_again(void* blocks, uint32_t offset, char (&name)[14]) {
    MdtNameBlocks& b = *static_cast<MdtNameBlocks*>(blocks);
    const int64_t first = int64_t{offset} + MDT_NAME_OFFSET;
    const int64_t start = first / MdtNameBlocks::SIZE * MdtNameBlocks::SIZE;
    if (first + MDT_NAME_FIELD > start + MdtNameBlocks::SIZE) {
        // Across two blocks: read alone.
        return reader_read_at(*b.archive, first, reinterpret_cast<uint8_t*>(name),
                              MDT_NAME_FIELD) == MDT_NAME_FIELD;
    }
    const auto n = static_cast<int>((start / MdtNameBlocks::SIZE) % MdtNameBlocks::COUNT);
    if (b.at[n] != start) {
        b.got[n] = reader_read_at(*b.archive, start, b.block[n], MdtNameBlocks::SIZE);
        b.at[n] = b.got[n] < 0 ? -1 : start;
    }
    if (b.got[n] < first - start + MDT_NAME_FIELD) {
        return false;
    }
    std::memcpy(name, b.block[n] + (first - start), MDT_NAME_FIELD);
    return true;
}
