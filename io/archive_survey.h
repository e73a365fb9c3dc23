// What a walk of an archive's headers (MDT) or directory (PRS) finds,
// without reading any member's data: each member's name, place and
// lengths, and what is odd about it. The same record for both formats, so
// that one listing, one identification and one test serve both.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

enum class ArchiveFormat { UNKNOWN, MDT, PRS };

// A member's oddities, as flags.
enum MemberFlag : unsigned {
    MEMBER_REFUSED = 1u,    // a name the unpacker would not create
    MEMBER_DUPLICATE = 2u,  // a later member of the same name replaces its file
    MEMBER_SHORT = 4u,      // the archive ends before its data does
    MEMBER_NEGATIVE = 8u,   // MDT: a negative length; the walk ends there
};

struct SurveyMember {
    uint32_t index = 0;   // MDT: its place in the walk; PRS: its entry
    char name[14] = {};   // the name the unpacker takes, zero-ended
    int64_t offset = 0;   // MDT: its header; PRS: its data record
    int32_t packed = 0;   // MDT: the packed length; PRS: the stored length
    int32_t unpacked = 0; // MDT: the unpacked length; PRS: the stored length
    unsigned flags = 0;
};

// Why a file is not taken for an archive of the format surveyed.
enum class SurveyFault {
    NONE,
    NO_TAG,            // PRS: not tagged "pra"
    SHORT_HEADER,      // PRS: shorter than its header
    DIRECTORY_PAST_END,// PRS: the directory runs past the end of the file
    RECORD_PAST_END,   // PRS: a tagged record begins past the end
    NEGATIVE_LENGTH,   // MDT: a member of negative length
    PAST_END,          // MDT: a member's packed bytes run past the end
    WALK_STOPPED,      // MDT: the walk cannot pass a member (2 GiB)
    NO_MEMBER,         // MDT: no member whose name the unpacker would create
    UNREADABLE,        // the file cannot be opened or read
};

struct ArchiveSurvey {
    ArchiveFormat format = ArchiveFormat::UNKNOWN;  // what was surveyed
    SurveyFault fault = SurveyFault::NONE;
    uint32_t fault_member = 0;  // the member the fault is at
    int64_t size = -1;          // the archive's size, once known
    // Every member the walk met, where they are kept (a listing); a survey
    // that only tells the format keeps the counts alone, so that its memory
    // follows the distinct names, not the members.
    std::vector<SurveyMember> members;
    uint32_t member_count = 0;
    uint32_t refused_count = 0;    // MEMBER_REFUSED
    uint32_t duplicate_count = 0;  // MEMBER_DUPLICATE
    int64_t tail = 0;           // MDT: bytes after the last member
    uint32_t entries = 0;       // PRS: the directory's entry count
};

// The latest member of each name met so far, for the duplicate flag: a
// member's file is replaced by a later member of the same name (names
// compared as bytes, as the file system takes them). Memory follows the
// distinct names, not the members.
struct LatestOfName {
    std::unordered_map<std::string, uint32_t> latest;
};

// Records member `index` as the latest of `name`, a name the unpacker
// creates; true, with `earlier`, where a member of that name came before.
[[nodiscard]] bool replaces_earlier(LatestOfName& names, const char* name, uint32_t index,
                                    uint32_t& earlier);

// Sets MEMBER_DUPLICATE on every member a later one of the same name
// replaces (names compared as bytes, as the file system takes them), and
// counts them.
void mark_duplicates(ArchiveSurvey& s);

// Whether the surveyed members are kept, or only counted (duplicates then
// are not counted: that takes state per name, see NameLedger).
enum class SurveyKeep { MEMBERS, COUNTS };

// A walk that hands each member on as it is met, its flags complete.
struct SurveyVisit {
    void (*member)(void* context, const SurveyMember& m);
    void* context;
};

// The duplicates among an MDT archive's members, found at 16 bytes a member
// from an archive that can be walked again (a file): a walk counts the
// names by their hash's bucket, a second places a mark of each name (its
// 64-bit hash, keyed per run, the member and where its name can be read
// again) in its bucket, in the members' order; settling finds, bucket by
// bucket, the members whose hashes meet, and reads their names again to
// see that the names do too; a last walk takes each member's answer from
// its bucket in the same order, led from each mark to the bucket of the
// next with no hash. Refused names have no mark: they are never
// written, so they replace nothing. Memory: the marks, and a table of one
// bucket besides (8 bytes a mark of it). Few buckets, so that the walks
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

// How many members carry `flag`.
[[nodiscard]] uint32_t count_flagged(const ArchiveSurvey& s, unsigned flag);
