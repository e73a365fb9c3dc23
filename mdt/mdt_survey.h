// What an MDT/PAR archive's headers alone say of it (no packed byte is
// read): whether the file can be taken for such an archive at all, and the
// names read again by their header's place. MDT has no magic: the walk
// must meet no negative length and no member running past the end, leave
// less than a header after its last member, and meet at least one member
// whose name the unpacker would create. One test, for identify and the
// packers alike: a walk of the headers hands it each member it meets.
#pragma once

#include <cstdint>

#include "mdt/mdt_reader.h"

// Why a file is not a clean MDT archive: the first met.
enum class MdtArchiveFault {
    NONE,
    NEGATIVE_LENGTH,  // a member of negative length
    PAST_END,         // a member's packed bytes run past the end
    WALK_STOPPED,     // the walk cannot pass a member (2 GiB)
    NO_MEMBER,        // no member whose name the unpacker would create
};

// What the test gathers from the walk, member by member.
struct MdtCheck {
    MdtArchiveFault fault = MdtArchiveFault::NONE;
    uint32_t fault_member = 0;  // the member the fault is at, by its place in the walk
    uint32_t members = 0;       // members met
    uint32_t creatable = 0;     // of them, names the unpacker would create
    // Once tested (mdt_archive_clean):
    bool last_short = false;    // the last member's packed bytes run past the end
    int64_t tail = 0;           // bytes after the last member
};

// The member the walk just met; `creatable` where the name rule passes its
// name field. True where it has a negative length.
inline bool mdt_check_member(MdtCheck& k, const MdtMember& m, bool creatable) {
    const bool negative = m.header.packed < 0 || m.header.unpacked < 0;
    if (negative && k.fault == MdtArchiveFault::NONE) {
        k.fault = MdtArchiveFault::NEGATIVE_LENGTH;
        k.fault_member = k.members;
    }
    k.creatable += creatable ? 1U : 0U;
    ++k.members;
    return negative;
}

// After the walk `c` has ended, over an archive of `size` bytes: whether it
// is a clean MDT archive (`k.fault` NONE). Each header but the last was
// read whole before the next, so only the last member can run past the end.
[[nodiscard]] bool mdt_archive_clean(MdtCheck& k, const MdtCursor& c, int64_t size);

// The 13-byte name fields of members read again by their header's offset,
// through a few blocks of the file: names read in the members' order come
// mostly from a block read for an earlier one. Read through the archive's
// reader, so that an archive read by a caller's callback is read so again.
struct MdtNameBlocks {
    static constexpr int COUNT = 8;
    static constexpr int SIZE = 4096;
    const ArchiveReader* archive = nullptr;
    int64_t at[COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1};
    long got[COUNT] = {};
    uint8_t block[COUNT][SIZE] = {};
};

// The name field of the member whose header is at `offset`, read through
// `blocks` (an MdtNameBlocks); false if it cannot be read. Made to be handed
// to a walk that reads names again by a context and an offset.
[[nodiscard]] bool mdt_name_again(void* blocks, uint32_t offset, char (&name)[14]);
