// What a packing run is asked to do: a new archive from files, or a rebuild
// of an original with the files of a folder. Filled from the command line
// (cli/pack_command_line.h) or by a test.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "archive/archive_model.h"
#include "pack/pack_event.h"
#include "system/platform.h"
#include "text/cp932.h"

// A progress line's three moments, for a caller that shows one: the total
// bytes of the run (the files of a new archive, the original of a
// rebuild), the bytes done so far (files read, archive written), the end,
// false where the line did not reach standard error (a lost line, which
// fails the run as a lost -v listing does).
struct PackProgress {
    void (*begin)(void* context, int64_t total);
    void (*update)(void* context, int64_t done);
    bool (*end)(void* context);
    void* context;
};

// Whether the regular file open as `fd` (at offset 0, identity `id`)
// identifies as an archive of `format`, read through `buf`: identify's rule
// (archive/identify.h), a layer above the packers' support, so the program
// hands it down.
using ArchiveIdentifies = bool (*)(int fd, const FileIdentity& id, ArchiveFormat format,
                                   uint8_t* buf, size_t cap);

struct PackOptions {
    bool verbose = false;            // a line per member on standard output
    bool force = false;              // replace an ARCHIVE that is no archive
    const char* original = nullptr;  // a rebuild's original; nullptr for a new archive
    const char* archive = nullptr;
    char** files = nullptr;          // a new archive: its members' files
    int file_count = 0;
    const char* folder = ".";        // a rebuild: where the edited files are
    // How file names stand for member names: RAW (the packers) takes a
    // file's name as the member name's bytes, UTF8 reads it back to code
    // page 932 where it can.
    NameCoding names = NameCoding::RAW;
    const PackProgress* progress = nullptr;  // nullptr: none
    // An existing ARCHIVE that is not ORIGINAL and not empty is replaced
    // without -f only where this says it is an archive of the format;
    // nullptr: never.
    ArchiveIdentifies identifies = nullptr;
    // Where the run's events go (pack_event.h); nullptr: nowhere.
    PackNotify notify = nullptr;
    void* notify_context = nullptr;
    // Asked before the archive is committed: whether every LISTED event so
    // far reached its reader (a lost listing fails the run and keeps the
    // earlier archive). nullptr: it did.
    bool (*listing_reached)(void* notify_context) = nullptr;
    // The stem of a temporary file's name (".PROGRAM-").
    const char* program = "pack";
    // Set by the caller to stop the run between pieces: it ends refused,
    // told nothing, the earlier archive kept. nullptr: never.
    const std::atomic<bool>* cancelled = nullptr;
    // A rebuild: the files of the folder that stand for no member are
    // appended as new members, in name order, by the create-name rule.
    bool add = false;
    // A name refused as bytes that is UTF-8 with a code page 932 form that
    // fits is told so (the packers: mdtprs create takes it).
    bool create_hint = false;
};

[[nodiscard]] inline bool pack_cancelled(const PackOptions& o) {
    return o.cancelled != nullptr && o.cancelled->load(std::memory_order_relaxed);
}

// Hands `event` to the caller's notify callback, if any.
void pack_notify(const PackOptions& o, const PackEvent& event);

// A refusal, failure or notice about `path` (`error`: errno, where the
// message has it).
void pack_say(const PackOptions& o, PackEventKind kind, const char* path, int error = 0);

// The same about a member, by its name.
void pack_say_member(const PackOptions& o, PackEventKind kind, const char* member);
