// What a packing run has to say, as values: each refusal, failure and
// notice, and each -v line, is an event handed to the caller's notify
// callback (PackOptions). The driver never prints; the caller turns an
// event into its own words (console/pack_texts.h holds the packers').
#pragma once

#include <cstdint>

// One kind per message. WHAT is the event's `path`, or its `member` where
// it has no path.
enum class PackEventKind {
    // The command line (cli/): WHAT is the option or operand.
    USAGE_NEEDS_ORIGINAL,  // --from without its archive
    USAGE_UNKNOWN_OPTION,
    USAGE_MISSING,         // no ARCHIVE
    USAGE_NO_FILE,         // no FILE to pack
    USAGE_ONE_FOLDER,      // more than one folder after the archive
    NO_MEMORY,             // memory ran out; nothing was written
    // Inputs.
    NAME_NOT_CP932,        // the file's name has no form in code page 932
    DEVICE_NAME,           // a device name on Windows
    NOT_MEMBER_NAME,       // not a member name (MDT's rule)
    NOT_MEMBER_NAME_NO_SPACE,  // not a member name (PRS's rule: no space either)
    SECOND_OF_NAME,        // a second member of the same name
    CANNOT_READ,           // error: a file or folder that cannot be read
    NOT_REGULAR,
    CHANGED,               // a file changed while it was read
    INPUT_IS_ARCHIVE,      // a FILE is the archive itself: not packed
    MEMBER_TOO_LARGE,      // a file past 2 GiB
    TOO_MANY_MEMBERS,      // a PRS archive of more than 2047 members
    PAST_LIMIT,            // the archive would pass 2 GiB at this file or member
    // The archive written.
    TARGET_BROKEN_LINK,    // error: a link that leads to no file
    TARGET_LINK_NOT_REGULAR,
    EXISTS_NOT_MDT,        // an existing file that is no MDT archive (-f replaces it)
    EXISTS_NOT_PRS,        // an existing file that is no PRS archive (-f replaces it)
    CANNOT_CREATE,         // error
    CANNOT_WRITE,          // error
    // A rebuild's folder and original.
    CANNOT_LIST,           // error: the folder
    CANNOT_STAND_FOR_MEMBER,  // a member's name in the folder is no regular file
    FILE_IS_ARCHIVE_KEPT,  // notice: the archive stands under a member's name
    LEFT_OUT,              // notice: a file in the folder that is no member
    NEGATIVE_LENGTH,       // the original: a member has a negative length
    MDT_PACKED_PAST_END,   // the original: a member's packed bytes run past its end
    PRS_CUT_SHORT_HEADER,
    PRS_NOT_AN_ARCHIVE,
    PRS_DIRECTORY_PAST_END,
    PRS_DATA_OFFSET_IN_DIRECTORY,
    PRS_NO_MEMORY_FOR_DIRECTORY,
    PRS_DATA_PAST_END,
    // The standard streams, once the run is over.
    LOST_OUTPUT,           // the -v listing did not reach standard output
    LOST_PROGRESS,         // the progress line did not reach standard error
    // A -v line: `member`, `number` (its length), `how`.
    LISTED,
    // Appended, so that the kinds before keep their numbers.
    NAME_NOT_UTF8,         // names as UTF-8: the file's name is none
    CREATE_TAKES_NAME,     // notice: the name refused is UTF-8 whose code page 932 form fits
    TWO_FILES_FOR_MEMBER,  // both forms of a member's name stand in the folder and differ
    LEFT_OUT_RESEMBLES,    // notice: left out, its name close to member `other`'s
};

enum class PackHow { NEW, KEPT, REPLACED, UNCHANGED, ADDED };

struct PackEvent {
    PackEventKind kind = PackEventKind::LISTED;
    const char* path = nullptr;    // the file, folder or archive concerned
    const char* member = nullptr;  // a member's name bytes, zero-ended
    int error = 0;                 // the system's error number, where it has one
    int64_t number = 0;            // LISTED: the member's length
    PackHow how = PackHow::NEW;    // LISTED
    // TWO_FILES_FOR_MEMBER: the other file; LEFT_OUT_RESEMBLES: the member
    // resembled, as text (its UTF-8 reading, else its bytes).
    const char* other = nullptr;
};

using PackNotify = void (*)(void* context, const PackEvent& event);
