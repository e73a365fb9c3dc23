// The archive model: what a walk of an archive's headers (MDT) or directory
// (PRS) finds, without reading any member's data: each member's name, place
// and lengths, and what is odd about it. The same record for both formats,
// so that one listing, one identification and one test serve both; each
// format's walk reports in its own terms (mdt/, prs/) and archive/ turns
// that into this.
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
    // MDT, its fault PAST_END: the walk met whole members, one of them a
    // name the unpacker creates, before the last ran past the end. A file
    // cut short, not one that is no archive (see told_format).
    bool cut_short = false;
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
// are not counted: that takes state per name, see archive/name_ledger.h).
enum class SurveyKeep { MEMBERS, COUNTS };

// A walk that hands each member on as it is met, its flags complete.
struct SurveyVisit {
    void (*member)(void* context, const SurveyMember& m);
    void* context;
};

// How many members carry `flag`.
[[nodiscard]] uint32_t count_flagged(const ArchiveSurvey& s, unsigned flag);
