/*
 * Maps each event kind to its wording through one constant table, indexed directly by the enum's
 * value. pack_text does the lookup; pack_event_what and pack_event_reason build on it to give the
 * two halves of a message, the second adding the system's error text or a second name from the
 * event. Since the index is trusted at run time, the order and length of the table are proved at
 * compile time.
 */
#include "console/pack_texts.h"

#include <cstddef>

#include "system/platform.h"
#include "text/shown_name.h"

namespace {

// The kind is stored only so that in_order can compare it with the row's position; lookups never
// search for it. The reason must not be null, because pack_event_reason makes a std::string of it:
// a row with nothing to say, such as LISTED, holds "".
struct Row {
    PackEventKind kind;
    PackText text;
};

// In the enum's order (checked below).
constexpr Row TEXTS[] = {
    {PackEventKind::USAGE_NEEDS_ORIGINAL, {"needs the original archive", false, nullptr}},
    {PackEventKind::USAGE_UNKNOWN_OPTION, {"unknown option", false, nullptr}},
    {PackEventKind::USAGE_MISSING, {"missing", false, nullptr}},
    {PackEventKind::USAGE_NO_FILE, {"missing: name at least one file to pack", false, nullptr}},
    {PackEventKind::USAGE_ONE_FOLDER, {"one folder at most after the archive", false, nullptr}},
    {PackEventKind::NO_MEMORY, {"not enough memory: nothing was written", false, nullptr}},
    {PackEventKind::NAME_NOT_CP932, {"its name has no form in code page 932", false, nullptr}},
    {PackEventKind::DEVICE_NAME,
     {"a device name on Windows (CON, NUL, COM1 and the like)", false, nullptr}},
    {PackEventKind::NOT_MEMBER_NAME,
     {"not a member name (1 to 12 bytes; no /, :, \\ or the names . and ..)", false, nullptr}},
    {PackEventKind::NOT_MEMBER_NAME_NO_SPACE,
     {"not a member name (1 to 12 bytes; no space, /, :, \\ or the names . and ..)", false,
      nullptr}},
    {PackEventKind::SECOND_OF_NAME, {"a second member of the same name", false, nullptr}},
    {PackEventKind::CANNOT_READ, {"cannot be read", true, nullptr}},
    {PackEventKind::NOT_REGULAR, {"not a regular file", false, nullptr}},
    {PackEventKind::CHANGED, {"changed while it was read", false, nullptr}},
    {PackEventKind::INPUT_IS_ARCHIVE, {"file is the archive; not packed", false, nullptr}},
    {PackEventKind::MEMBER_TOO_LARGE, {"too large for a member (2 GiB at most)", false, nullptr}},
    {PackEventKind::TOO_MANY_MEMBERS, {"too many members (2047 at most)", false, nullptr}},
    {PackEventKind::PAST_LIMIT, {"the archive would pass 2 GiB", false, nullptr}},
    {PackEventKind::TARGET_BROKEN_LINK, {"a symbolic link that leads to no file", true, nullptr}},
    {PackEventKind::TARGET_LINK_NOT_REGULAR,
     {"a symbolic link to what is not a regular file", false, nullptr}},
    {PackEventKind::EXISTS_NOT_MDT,
     {"exists and is not an MDT archive (-f replaces it)", false, nullptr}},
    {PackEventKind::EXISTS_NOT_PRS,
     {"exists and is not a PRS archive (-f replaces it)", false, nullptr}},
    {PackEventKind::CANNOT_CREATE, {"cannot be created", true, nullptr}},
    {PackEventKind::CANNOT_WRITE, {"cannot be written", true, nullptr}},
    {PackEventKind::CANNOT_LIST, {"cannot be listed", true, nullptr}},
    {PackEventKind::CANNOT_STAND_FOR_MEMBER,
     {"not a regular file: it cannot stand for a member", false, nullptr}},
    {PackEventKind::FILE_IS_ARCHIVE_KEPT,
     {"file is the archive; its member is kept", false, nullptr}},
    {PackEventKind::LEFT_OUT, {"no member of that name: left out", false, nullptr}},
    {PackEventKind::NEGATIVE_LENGTH,
     {"cannot be rebuilt: a member has a negative length", false, nullptr}},
    {PackEventKind::MDT_PACKED_PAST_END,
     {"cannot be rebuilt: a member's packed bytes run past its end", false, nullptr}},
    {PackEventKind::PRS_CUT_SHORT_HEADER,
     {"cannot be rebuilt: cut short inside its header", false, nullptr}},
    {PackEventKind::PRS_NOT_AN_ARCHIVE, {"cannot be rebuilt: not a PRS archive", false, nullptr}},
    {PackEventKind::PRS_DIRECTORY_PAST_END,
     {"cannot be rebuilt: its directory runs past its end", false, nullptr}},
    {PackEventKind::PRS_DATA_OFFSET_IN_DIRECTORY,
     {"cannot be rebuilt: its data offset lies inside its directory", false, nullptr}},
    {PackEventKind::PRS_NO_MEMORY_FOR_DIRECTORY,
     {"cannot be rebuilt: no memory for its directory", false, nullptr}},
    {PackEventKind::PRS_DATA_PAST_END,
     {"cannot be rebuilt: a member's data runs past its end", false, nullptr}},
    {PackEventKind::LOST_OUTPUT, {"cannot be written", false, "standard output"}},
    {PackEventKind::LOST_PROGRESS, {"cannot be written", false, "standard error"}},
    {PackEventKind::LISTED, {"", false, nullptr}},
    {PackEventKind::NAME_NOT_UTF8, {"its name is not UTF-8 (--names=raw takes its bytes)", false,
                                    nullptr}},
    {PackEventKind::CREATE_TAKES_NAME,
     {"its code page 932 form fits: mdtprs create takes it as UTF-8", false, nullptr}},
    {PackEventKind::TWO_FILES_FOR_MEMBER,
     {"stands for the same member as another file and differs from it; keep one", false,
      nullptr}},
    {PackEventKind::LEFT_OUT_RESEMBLES, {"no member of that name: left out", false, nullptr}},
};

// Runs at compile time. If the rows for values 3 and 4 were swapped, the row at index 3 would hold
// kind 4 and the result would be false, stopping the build instead of letting both events show
// each other's text.
constexpr bool in_order() {
    for (size_t i = 0; i < sizeof TEXTS / sizeof TEXTS[0]; ++i) {
        if (static_cast<size_t>(TEXTS[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(in_order(), "one row per event kind, in the enum's order");
// The order check sees only rows that exist, so rows missing at the end would pass it. This one
// ties the row count to the last enumerator: a kind added after LEFT_OUT_RESEMBLES needs its own
// row here and its name in this expression.
static_assert(sizeof TEXTS / sizeof TEXTS[0] ==
              static_cast<size_t>(PackEventKind::LEFT_OUT_RESEMBLES) + 1);

}  // namespace

// The kind must be one of the enumerators, as it becomes the index unchecked. The reference is to
// static data and stays valid for the whole run.
const PackText& pack_text(PackEventKind kind) {
    return TEXTS[static_cast<size_t>(kind)].text;
}

// The table's subject wins even when the event has a path, and a path wins over a member. The
// pointer is borrowed from the table or the event, so it must not be kept longer than the event's
// own strings.
const char* pack_event_what(const PackEvent& e) {
    const PackText& t = pack_text(e.kind);
    return t.subject != nullptr ? t.subject
           : e.path != nullptr  ? e.path
           : e.member != nullptr ? e.member
                                 : "";
}

std::string pack_event_reason(const PackEvent& e) {
    const PackText& t = pack_text(e.kind);
    std::string reason = t.reason;
    // CANNOT_READ, for instance, becomes "cannot be read: " and the system's text for e.error; for
    // a row without the flag e.error is ignored.
    if (t.with_error) {
        reason += ": ";
        reason += platform_error_text(e.error);
    }
    // The second name is part of what is said, for every caller alike.
    if (e.other != nullptr && e.kind == PackEventKind::TWO_FILES_FOR_MEMBER) {
        // The name belongs in the middle of the sentence, so the table's text is replaced, not
        // extended; that text serves when the event has no second name. A change of wording must
        // be made in both places.
        reason = "stands for the same member as " + shown_name(e.other) +
                 " and differs from it; keep one";
    } else if (e.other != nullptr && e.kind == PackEventKind::LEFT_OUT_RESEMBLES) {
        // Here the name is appended, giving "no member of that name: left out; it resembles the
        // member" and then the name as shown_name renders it.
        reason += "; it resembles the member " + shown_name(e.other);
    }
    return reason;
}

// NEW leaves the switch and shares the final nullptr, which print_listed takes to mean that no
// word follows the length. There is no default case, so a compiler that warns of unhandled
// enumerators can point out a new PackHow.
const char* pack_how_text(PackHow how) {
    switch (how) {
    case PackHow::NEW:
        break;
    case PackHow::KEPT:
        return "kept";
    case PackHow::REPLACED:
        return "replaced";
    case PackHow::UNCHANGED:
        return "unchanged";
    case PackHow::ADDED:
        return "added";
    }
    return nullptr;
}

// The text has no line end; pack_print_usage_error adds it.
std::string pack_usage_hint(const char* program) {
    return std::string("Try '") + program + " --help'.";
}
