// The name ledger: the duplicates among an MDT archive's members, found at
// 16 bytes a member from an archive that can be walked again (a file).
#pragma once

#include <cstdint>
#include <vector>

// A walk counts the names by their hash's bucket, a second places a mark of
// each name (its 64-bit hash, keyed per run, the member and where its name
// can be read again) in its bucket, in the members' order; settling finds,
// bucket by bucket, the members whose hashes meet, and reads their names
// again to see that the names do too; a last walk takes each member's
// answer from its bucket in the same order, led from each mark to the
// bucket of the next with no hash. Refused names have no mark: they are
// never written, so they replace nothing. Memory: the marks, and a table of
// one bucket besides (8 bytes a mark of it). Few buckets, so that the walks
// that place and take the marks keep their places in the cache.
inline constexpr uint32_t NAME_BUCKETS = 512;

struct NameMark {
    uint64_t hash;    // the name's, its top bits (the bucket's) then the next
                      // member's bucket; once settled, below those, what the
                      // others say
    uint32_t index;   // the member
    uint32_t offset;  // where its name can be read again (MDT offsets are 32-bit)
};

enum class LedgerPhase { OFF, COUNT, PLACE, TAKE };

// Reads again the 13-byte name field of the member at `offset`; false if it
// cannot be read.
using NameReread = bool (*)(void* context, uint32_t offset, char (&name)[14]);

struct NameLedger {
    LedgerPhase phase = LedgerPhase::OFF;
    uint64_t key[2] = {};
    std::vector<uint32_t> start;  // each bucket's first mark, and the end
    std::vector<uint32_t> next;   // COUNT: each bucket's names; then its next mark
    std::vector<NameMark> marks;
    uint32_t met = 0;             // names met by this phase's walk
    uint32_t first_bucket = 0;    // the first member's
    uint32_t last_mark = 0;       // PLACE: the mark placed last, to be linked on
    uint32_t take_bucket = 0;     // TAKE: the next member's
    bool lost = false;            // a walk met other names than the walk before
    uint32_t duplicate_count = 0; // members a later one replaces
    uint64_t hash_mask = ~uint64_t{0};  // tests narrow it, so that hashes meet
};

// Starts the counting walk, with a key of this run.
void ledger_begin(NameLedger& names);

// A name the unpacker creates, met by the walk of the ledger's phase.
void ledger_meet(NameLedger& names, const char (&name)[14], uint32_t index, int64_t offset);

// After the counting walk: room for every mark, and the placing walk next.
void ledger_place(NameLedger& names);

// After the placing walk: every mark's answer, names whose hashes meet read
// again through `reread`. False, the ledger OFF, where the placing walk met
// other names than the counting walk (the file changed) or a name could
// not be read again.
[[nodiscard]] bool ledger_settle(NameLedger& names, NameReread reread, void* context);

// What the settled ledger says of member `index`, met in the walk's order.
struct NameAnswer {
    bool earlier = false;  // a member of the name came before it: `earlier`
    uint32_t earlier_index = 0;
    bool later = false;    // a later member of the name replaces its file
};
// The marks are linked in the members' order: no name is needed.
[[nodiscard]] NameAnswer ledger_take(NameLedger& names, uint32_t index);

