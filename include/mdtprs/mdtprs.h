/* libmdtprs: MDT/PAR and PRS archives read from a path or from the
 * caller's read callback: what an archive is, its members, a member's data
 * in pieces, and extraction into a folder by the unpackers' member-file
 * rules; and archives created and rebuilt as the packers make them. C99
 * and C++17 alike; no exception and no errno crosses it.
 *
 * Every call returns a status. Where it is not MDTPRS_OK (nor MDTPRS_END)
 * the handle keeps what went wrong until the next open or the next call
 * that fails: a code, an English text, the path and member it concerns and
 * the system's error number. Nothing here prints, and nothing is shared between handles: two
 * handles may be used at once, each from one thread at a time
 * (mdtprs_cancel alone may be called from any thread). */
#ifndef MDTPRS_MDTPRS_H
#define MDTPRS_MDTPRS_H

/* C as much as C++: its typedefs and headers stay C's.
 * NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers) */

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || defined(MDTPRS_STATIC)
#define MDTPRS_API
#elif defined(__GNUC__) || defined(__clang__)
#define MDTPRS_API __attribute__((visibility("default")))
#else
#define MDTPRS_API
#endif

#define MDTPRS_VERSION_MAJOR 1
#define MDTPRS_VERSION_MINOR 0
#define MDTPRS_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* What a call did. */
typedef enum mdtprs_status {
    MDTPRS_OK = 0,
    MDTPRS_END = 1,           /* no further member */
    MDTPRS_REFUSED = 2,       /* the input or the call refused: see the error code */
    MDTPRS_WRITE_FAILED = 3,  /* a file or the write callback could not be written */
    MDTPRS_CANCELLED = 4,     /* mdtprs_cancel stopped it between pieces */
    MDTPRS_NO_MEMORY = 5
} mdtprs_status;

/* What the handle's last error was. */
typedef enum mdtprs_error {
    MDTPRS_E_NONE = 0,
    MDTPRS_E_ARGUMENT,        /* a null handle or argument, or a call out of its order */
    MDTPRS_E_CANNOT_OPEN,     /* the path cannot be opened */
    MDTPRS_E_CANNOT_READ,     /* the archive cannot be read (again) */
    MDTPRS_E_NOT_ARCHIVE,     /* not an MDT or PRS archive (the text gives the note) */
    MDTPRS_E_NOT_PRS,         /* given as PRS, no PRS header */
    MDTPRS_E_MDT_FROM_PIPE,   /* MDT cannot be told from a pipe: give the format */
    MDTPRS_E_CHANGED,         /* the archive changed while it was read */
    MDTPRS_E_NO_MEMORY,
    MDTPRS_E_NO_SUCH_MEMBER,  /* no member of that index */
    MDTPRS_E_FOLDER,          /* the folder cannot be made or entered */
    MDTPRS_E_FOLDER_LINK,     /* the subfolder is a symbolic link: not followed */
    MDTPRS_E_CREATE,          /* a member's file cannot be created */
    MDTPRS_E_WRITE,           /* a member's file or the write callback cannot be written */
    MDTPRS_E_CANCELLED,
    MDTPRS_E_PASSED_OVER,     /* extraction: members passed over or cut short
                                 (notices told) */
    MDTPRS_E_PACK_REFUSED     /* create, rebuild: an input, the target or the original
                                 refused (a notice told it) */
} mdtprs_error;

typedef enum mdtprs_format {
    MDTPRS_FORMAT_UNKNOWN = 0, /* as a hint: told from the archive */
    MDTPRS_FORMAT_MDT = 1,
    MDTPRS_FORMAT_PRS = 2
} mdtprs_format;

/* How an archive is opened: for its members' data (a pipe is not read
 * ahead; MDT, which has no tag, cannot be told from one), or for its
 * directory alone (a pipe is read to its end and its members kept). */
#define MDTPRS_OPEN_DATA 0u
#define MDTPRS_OPEN_LISTING 1u
/* No duplicate flags: an MDT file's names are not counted (16 bytes a
 * member, three walks) where they are not wanted. */
#define MDTPRS_OPEN_NO_DUPLICATES 2u
/* For extraction into files: a file is read in smaller blocks and its
 * members written through a larger buffer (without it, in larger blocks,
 * as suits data only counted or handed to a callback). Either way every
 * call works. */
#define MDTPRS_OPEN_FILES 4u

/* A member's flags. */
#define MDTPRS_MEMBER_REFUSED 1u    /* a name the unpacker would not create */
#define MDTPRS_MEMBER_DUPLICATE 2u  /* listing: a later member of its name replaces
                                      its file; data walk: an earlier one met (earlier) */
#define MDTPRS_MEMBER_SHORT 4u      /* the archive ends before its data does */
#define MDTPRS_MEMBER_NEGATIVE 8u   /* a negative length */
#define MDTPRS_MEMBER_RAW_NAME 16u  /* no UTF-8 reading of its name */
#define MDTPRS_MEMBER_MEETS_READING 32u /* its bytes are the UTF-8 of another name's
                                           reading: no file of its own as UTF-8 */

typedef struct mdtprs_member {
    uint32_t index;        /* MDT: its place in the walk; PRS: its entry */
    const uint8_t* name;   /* the raw name bytes (valid until the next call) */
    size_t name_len;
    const char* utf8;      /* its UTF-8 reading, or NULL where it has none */
    size_t utf8_len;
    int64_t offset;        /* MDT: its header; PRS: its data record */
    int32_t packed;        /* MDT: the packed length; PRS: the stored length */
    int32_t unpacked;      /* MDT: the unpacked length; PRS: the stored length */
    unsigned flags;        /* MDTPRS_MEMBER_* */
    int64_t earlier;       /* data walk: the earlier member of its name, else -1 */
} mdtprs_member;

/* What a survey of the archive found. */
typedef struct mdtprs_info {
    mdtprs_format format;      /* surveyed or taken: UNKNOWN where it is none */
    mdtprs_format identified;  /* the format the survey proves, else UNKNOWN */
    int surveyed;              /* 0: a pipe opened for data, not read ahead */
    int64_t size;              /* -1 while unknown */
    uint32_t member_count;
    uint32_t refused_count;
    uint32_t duplicate_count;
    int64_t tail;              /* MDT: bytes after the last member */
    uint32_t entries;          /* PRS: the directory's entry count */
    int fault;                 /* nonzero: why it is not taken for its format */
    const char* note;          /* what is odd or why it is none, "" for nothing
                                  (valid until the next open or close) */
} mdtprs_info;

/* One member's data as read. */
typedef struct mdtprs_data {
    int64_t got;       /* bytes given */
    int64_t expected;  /* bytes the unpacker writes where nothing is cut */
    int cut;           /* the archive ends before the member's data does */
} mdtprs_data;

typedef enum mdtprs_notice_kind {
    MDTPRS_NOTICE_REFUSED_NAME = 1, /* passed over: a name the unpacker would not create */
    MDTPRS_NOTICE_MEETS_READING,    /* passed over: the bytes of another name's reading */
    MDTPRS_NOTICE_KEPT,             /* a file under its name kept (keep) */
    MDTPRS_NOTICE_CUT_SHORT         /* its file written as far as the archive goes */
} mdtprs_notice_kind;

typedef struct mdtprs_notice {
    mdtprs_notice_kind kind;
    uint32_t index;
    const char* name;  /* the name as text: its UTF-8 reading, else its bytes */
    const char* text;  /* English */
    int64_t got;       /* CUT_SHORT: the bytes written, of */
    int64_t expected;  /* the bytes of the whole member */
} mdtprs_notice;

/* Reads up to `len` bytes at `offset` into `buf`: the bytes read, 0 at the
 * end, -1 on an error. */
typedef int64_t (*mdtprs_read_fn)(void* ctx, int64_t offset, void* buf, size_t len);
/* Takes `len` bytes; nonzero to go on, 0 to fail the call (a write failure). */
typedef int (*mdtprs_write_fn)(void* ctx, const void* data, size_t len);
/* Where the reading has come to, of `total` (0 where unknown). */
typedef void (*mdtprs_progress_fn)(void* ctx, int64_t done, int64_t total);
typedef void (*mdtprs_member_fn)(void* ctx, const mdtprs_member* m);
/* Nonzero: extract it. */
typedef int (*mdtprs_select_fn)(void* ctx, const mdtprs_member* m);
typedef void (*mdtprs_notice_fn)(void* ctx, const mdtprs_notice* n);

typedef struct mdtprs_archive mdtprs_archive;

/* "1.0.0". */
MDTPRS_API const char* mdtprs_version(void);

/* A handle with no archive; NULL where there is no memory. */
MDTPRS_API mdtprs_archive* mdtprs_new(void);
/* The handle and whatever it holds; NULL is let be. */
MDTPRS_API void mdtprs_free(mdtprs_archive* h);

/* Opens the archive at `path` (closing the one before), surveyed where it
 * is a file. `hint`: the format, or UNKNOWN to tell it from the archive;
 * `how`: MDTPRS_OPEN_*. A file that is no archive of a format is REFUSED
 * (MDTPRS_E_NOT_ARCHIVE) with its survey still given by mdtprs_get_info. */
MDTPRS_API mdtprs_status mdtprs_open_path(mdtprs_archive* h, const char* path, mdtprs_format hint,
                                          unsigned how);
/* The same over the caller's bytes: `size` bytes read by `read`, as a
 * file. `name` is only what errors name (may be NULL). */
MDTPRS_API mdtprs_status mdtprs_open_read(mdtprs_archive* h, mdtprs_read_fn read, void* ctx,
                                          int64_t size, const char* name, mdtprs_format hint,
                                          unsigned how);
/* The same from standard input, which is never closed here: a regular
 * file standing at its start is read as a file; anything else (a pipe) is
 * read once, in order, as a pipe's path is. `name` is what errors name. */
MDTPRS_API mdtprs_status mdtprs_open_stdin(mdtprs_archive* h, const char* name,
                                           mdtprs_format hint, unsigned how);
/* Closes the archive; the handle stays for another. */
MDTPRS_API mdtprs_status mdtprs_close(mdtprs_archive* h);

/* The survey of the archive open (or of the last one refused). */
MDTPRS_API mdtprs_status mdtprs_get_info(mdtprs_archive* h, mdtprs_info* info);

/* The listing: each member, in order, handed to `fn` with its flags
 * complete; no member's data is read. */
MDTPRS_API mdtprs_status mdtprs_list(mdtprs_archive* h, mdtprs_member_fn fn, void* ctx);

/* The data walk, in the order the unpacker writes the members: the next
 * member, MDTPRS_END after the last. */
MDTPRS_API mdtprs_status mdtprs_next_member(mdtprs_archive* h, mdtprs_member* m);
/* The data of the member mdtprs_next_member gave last, as the unpacker
 * writes it, handed to `write` in pieces (`write` NULL: only counted). */
MDTPRS_API mdtprs_status mdtprs_read_data(mdtprs_archive* h, mdtprs_write_fn write, void* ctx,
                                          mdtprs_data* got);
/* Member `index` (of a file or a read callback) read alone: the walk is
 * begun again and stops after it. */
MDTPRS_API mdtprs_status mdtprs_read_member(mdtprs_archive* h, uint32_t index,
                                            mdtprs_write_fn write, void* ctx, mdtprs_data* got);

typedef struct mdtprs_extract_options {
    const char* folder;     /* NULL or "": the current folder; made if missing, and
                               held by the handle while later calls name it again */
    const char* subfolder;  /* NULL, or one name: a folder of its own in `folder` */
    int keep;               /* nonzero: existing files are kept (a notice each) */
    int raw_names;          /* nonzero: file names are the archive's bytes, not UTF-8 */
    mdtprs_select_fn select;  /* NULL: every member */
    void* select_ctx;
    mdtprs_notice_fn notice;  /* NULL: notices are not told */
    void* notice_ctx;
    mdtprs_member_fn written; /* NULL, or told of each member's file once named */
    void* written_ctx;
} mdtprs_extract_options;

/* Extracts the members `o` selects (of an archive opened for data), each
 * file named only once it is whole, so that a failure or a cancel leaves
 * no part of a member. A member the archive ends within is written as the
 * unpacker writes it, as far as the archive goes, and told as a notice
 * (CUT_SHORT). REFUSED where some member was passed over or cut short
 * (told as notices; a file kept by `keep` is told but no fault),
 * WRITE_FAILED ending at the first file that fails. */
MDTPRS_API mdtprs_status mdtprs_extract(mdtprs_archive* h, const mdtprs_extract_options* o);

/* Member patterns, as mdtprs takes them: * any run of characters (none
 * included), ? one character, [...] one of a class (ranges as a-z; ! or ^
 * first: none of them; ] first: itself), \ the next character as itself;
 * ASCII letters match either case unless MDTPRS_MATCH_CASE. A name is read
 * as UTF-8 (? one character) unless MDTPRS_MATCH_BYTES (? one byte; a code
 * page 932 lead byte and the next are one literal, never an escape). */
#define MDTPRS_MATCH_CASE 1u
#define MDTPRS_MATCH_BYTES 2u
/* Nonzero where `pattern` (zero-ended) matches the `len` bytes of `name`. */
MDTPRS_API int mdtprs_match(const char* pattern, const uint8_t* name, size_t len, unsigned flags);
/* Nonzero where `pattern` matches the member: its UTF-8 reading, or its
 * bytes (MDTPRS_MATCH_BYTES implied), either. */
MDTPRS_API int mdtprs_match_member(const char* pattern, const mdtprs_member* m, unsigned flags);

/* A subfolder of its own for each of several archives: what follows a
 * path's last separator; whether a name can be one (the member-name rule
 * without its length bound, and no device name here); and the form two
 * names share where they name one folder here, written to `key` (at most
 * `cap` bytes, zero-ended), its length returned. */
MDTPRS_API const char* mdtprs_last_component(const char* path);
MDTPRS_API int mdtprs_subfolder_allowed(const char* name, size_t len);
MDTPRS_API size_t mdtprs_subfolder_key(const char* name, char* key, size_t cap);

/* Told as the data is read; NULL for none. */
MDTPRS_API mdtprs_status mdtprs_set_progress(mdtprs_archive* h, mdtprs_progress_fn fn, void* ctx);
/* Stops the running call between pieces (MDTPRS_CANCELLED); any thread.
 * The next open, create or rebuild clears it. */
MDTPRS_API void mdtprs_cancel(mdtprs_archive* h);

/* The last error: its code, English text ("" for none), the path and
 * member it concerns (NULL, -1 for none; the member's name as text), and
 * the system's error number (0 for none). */
MDTPRS_API mdtprs_error mdtprs_error_code(const mdtprs_archive* h);
MDTPRS_API const char* mdtprs_error_text(const mdtprs_archive* h);
MDTPRS_API const char* mdtprs_error_path(const mdtprs_archive* h);
MDTPRS_API int64_t mdtprs_error_member(const mdtprs_archive* h);
MDTPRS_API const char* mdtprs_error_member_name(const mdtprs_archive* h);
MDTPRS_API int mdtprs_error_system(const mdtprs_archive* h);

/* Creating and rebuilding: the packers' run on the handle (its progress
 * callback and cancel flag; the archive open, if any, is let be).
 *
 * What the run says is told as notices: each refusal, failure and notice
 * the packers print, and each -v line (MDTPRS_PACK_LISTED). */
typedef enum mdtprs_pack_kind {
    MDTPRS_PACK_USAGE_NEEDS_ORIGINAL = 0, /* the packers' command lines: never from here */
    MDTPRS_PACK_USAGE_UNKNOWN_OPTION,
    MDTPRS_PACK_USAGE_MISSING,
    MDTPRS_PACK_USAGE_NO_FILE,
    MDTPRS_PACK_USAGE_ONE_FOLDER,
    MDTPRS_PACK_NO_MEMORY,
    MDTPRS_PACK_NAME_NOT_CP932,       /* a file's name has no form in code page 932 */
    MDTPRS_PACK_DEVICE_NAME,          /* a device name on Windows */
    MDTPRS_PACK_NOT_MEMBER_NAME,      /* not a member name (MDT's rule) */
    MDTPRS_PACK_NOT_MEMBER_NAME_NO_SPACE, /* not a member name (PRS's rule) */
    MDTPRS_PACK_SECOND_OF_NAME,       /* a second member of the same name */
    MDTPRS_PACK_CANNOT_READ,          /* a file, folder or original (system error) */
    MDTPRS_PACK_NOT_REGULAR,
    MDTPRS_PACK_CHANGED,              /* changed while it was read */
    MDTPRS_PACK_INPUT_IS_ARCHIVE,     /* a file is the archive itself */
    MDTPRS_PACK_MEMBER_TOO_LARGE,     /* a file past 2 GiB */
    MDTPRS_PACK_TOO_MANY_MEMBERS,     /* PRS: more than 2047 */
    MDTPRS_PACK_PAST_LIMIT,           /* the archive would pass 2 GiB */
    MDTPRS_PACK_TARGET_BROKEN_LINK,   /* ARCHIVE: a link to no file (system error) */
    MDTPRS_PACK_TARGET_LINK_NOT_REGULAR,
    MDTPRS_PACK_EXISTS_NOT_MDT,       /* ARCHIVE exists and is no MDT archive (force) */
    MDTPRS_PACK_EXISTS_NOT_PRS,
    MDTPRS_PACK_CANNOT_CREATE,        /* system error */
    MDTPRS_PACK_CANNOT_WRITE,         /* system error */
    MDTPRS_PACK_CANNOT_LIST,          /* the folder (system error) */
    MDTPRS_PACK_CANNOT_STAND_FOR_MEMBER, /* a member's name in the folder is no regular file */
    MDTPRS_PACK_FILE_IS_ARCHIVE_KEPT, /* notice: the archive stands under a member's name */
    MDTPRS_PACK_LEFT_OUT,             /* notice: a file in the folder that is no member */
    MDTPRS_PACK_NEGATIVE_LENGTH,      /* the original cannot be rebuilt: ... */
    MDTPRS_PACK_MDT_PACKED_PAST_END,
    MDTPRS_PACK_PRS_CUT_SHORT_HEADER,
    MDTPRS_PACK_PRS_NOT_AN_ARCHIVE,
    MDTPRS_PACK_PRS_DIRECTORY_PAST_END,
    MDTPRS_PACK_PRS_DATA_OFFSET_IN_DIRECTORY,
    MDTPRS_PACK_PRS_NO_MEMORY_FOR_DIRECTORY,
    MDTPRS_PACK_PRS_DATA_PAST_END,
    MDTPRS_PACK_LOST_OUTPUT,          /* listing_reached said 0 */
    MDTPRS_PACK_LOST_PROGRESS,        /* progress_reached said 0 */
    MDTPRS_PACK_LISTED,               /* a -v line: member, number (its length), how */
    MDTPRS_PACK_NAME_NOT_UTF8,        /* names as UTF-8: a file's name is no UTF-8 */
    MDTPRS_PACK_CREATE_TAKES_NAME,    /* notice: a name refused as bytes has a code page 932
                                         form that fits (the packers' hint) */
    MDTPRS_PACK_TWO_FILES_FOR_MEMBER, /* a member's bytes and its UTF-8 reading both name
                                         files in the folder, which differ (`other`) */
    MDTPRS_PACK_LEFT_OUT_RESEMBLES    /* notice: left out, its name close to the member
                                         `other` (case, the other form, a copy mark) */
} mdtprs_pack_kind;

/* A -v line's word: none for a new archive's member. */
typedef enum mdtprs_pack_how {
    MDTPRS_HOW_NEW = 0,
    MDTPRS_HOW_KEPT,
    MDTPRS_HOW_REPLACED,
    MDTPRS_HOW_UNCHANGED,
    MDTPRS_HOW_ADDED            /* rebuild with add: a new member from the folder */
} mdtprs_pack_how;

typedef struct mdtprs_pack_notice {
    mdtprs_pack_kind kind;
    const char* what;      /* what it is about: the file, folder, archive or member
                              named, "standard output" and the like; "" for none */
    const char* text;      /* English: the reason, then ": " and the system's text of
                              `system` where it has one; LISTED: the word after the
                              length ("kept", "replaced", "unchanged"; "" for new) */
    const char* path;      /* the file, folder or archive concerned, or NULL */
    const uint8_t* member; /* a member's name bytes, or NULL */
    size_t member_len;
    const char* utf8;      /* LISTED: the name's UTF-8 reading, NULL where it has none */
    size_t utf8_len;
    int system;            /* the system's error number, 0 for none */
    int64_t number;        /* LISTED: the member's length */
    mdtprs_pack_how how;   /* LISTED */
    const char* other;     /* TWO_FILES_FOR_MEMBER: the other file; LEFT_OUT_RESEMBLES:
                              the member resembled, as text; else NULL */
} mdtprs_pack_notice;

typedef void (*mdtprs_pack_notice_fn)(void* ctx, const mdtprs_pack_notice* n);
/* Nonzero: what the caller showed reached its reader. */
typedef int (*mdtprs_check_fn)(void* ctx);

typedef struct mdtprs_pack_options {
    mdtprs_format format;       /* create: MDT or PRS; rebuild: UNKNOWN to tell it
                                   from the original */
    const char* archive;        /* the archive written (made whole, then renamed) */
    const char* original;       /* rebuild: the original */
    const char* const* files;   /* create: the members' files, in order */
    size_t file_count;
    const char* folder;         /* rebuild: the edited files; NULL for "." */
    int utf8_names;             /* nonzero: a file's name is read back to code page 932 */
    int force;                  /* replace an ARCHIVE that is no archive */
    int verbose;                /* a LISTED notice per member */
    mdtprs_pack_notice_fn notice; /* NULL: not told */
    void* notice_ctx;
    /* Asked (with notice_ctx) before the archive is committed; NULL: it did.
     * 0 fails the run (MDTPRS_PACK_LOST_*) and keeps the earlier archive. */
    mdtprs_check_fn listing_reached; /* every LISTED notice so far */
    mdtprs_check_fn progress_reached; /* the progress shown, as it ends */
    const char* stem;           /* the temporary file's: ".STEM-..."; NULL for "mdtprs" */
    int add;                    /* rebuild: files of the folder that stand for no member
                                   are appended as new members, in name order, their names
                                   by the create rule (utf8_names: code page 932) */
} mdtprs_pack_options;

/* A new archive of `o->files`. The progress callback is called with done 0
 * as the run begins (total: the files' bytes), then with the bytes read;
 * mdtprs_cancel is seen between pieces of a file and between files. A
 * failure, a refusal or a cancel leaves the earlier archive and no
 * temporary file; the handle's error is the first refusal or failure told
 * (its text and path as the notice's text and what). */
MDTPRS_API mdtprs_status mdtprs_create(mdtprs_archive* h, const mdtprs_pack_options* o);
/* `o->original` rebuilt into `o->archive` with the files of `o->folder`:
 * progress by the archive's bytes written, of the original's size, and a
 * cancel seen between the plan's steps and the pieces of a file. An
 * original that cannot be opened (MDTPRS_E_CANNOT_OPEN) or is no archive
 * (MDTPRS_E_NOT_ARCHIVE), where its format is to be told, is told by the
 * error alone, with no notice. */
MDTPRS_API mdtprs_status mdtprs_rebuild(mdtprs_archive* h, const mdtprs_pack_options* o);

/* Which member of the open archive a file called `name` (`len` bytes, a
 * name in a rebuild's folder) stands for, by the rule of mdtprs_rebuild:
 * a file stands for a member when its name is the member's bytes or the
 * member's UTF-8 reading; where it is one member's bytes and another's
 * reading, `utf8_names` chooses (nonzero: the reading). Failing that, a
 * member it resembles (names that differ only by ASCII case, by the other
 * form, or by a trailing "~", ".bak", ".orig", or " (N)", " - Copy",
 * " - Copy (N)" at the end of the name or of its stem). `*index` is then the
 * last member of that name (every member of a name is replaced alike). */
typedef enum mdtprs_standing {
    MDTPRS_STANDS_NONE = 0,     /* left out by a rebuild (added with `add`) */
    MDTPRS_STANDS_FOR = 1,      /* the file stands for member `*index` */
    MDTPRS_STANDS_RESEMBLES = 2 /* it stands for none but resembles member `*index` */
} mdtprs_standing;

MDTPRS_API mdtprs_status mdtprs_stands_for(mdtprs_archive* h, const char* name, size_t len,
                                           int utf8_names, mdtprs_standing* standing,
                                           uint32_t* index);

#ifdef __cplusplus
}
#endif

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers) */

#endif
