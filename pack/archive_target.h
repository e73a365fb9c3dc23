// ARCHIVE as a packer writes it. A symbolic link is written through: the
// link stays and the regular file it finally leads to is replaced. A
// directory, FIFO, device or socket is never replaced, nor a link that
// leads nowhere or to one of those. An existing file is replaced only
// where it is the rebuild's original, is empty, identifies as an archive
// of the packer's format by identify's own rule, or the run is forced, so
// that a forgotten archive name never costs a text file (or a disk image of
// zeros) its bytes.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_model.h"
#include "pack/pack_options.h"
#include "system/platform.h"

struct ArchiveTarget {
    const char* shown = nullptr;  // the name as given, for messages
    std::string path;             // where the archive goes
    bool exists = false;          // a regular file stands there
    InputLook look;               // the existing file
};

struct TargetRule {
    PackEventKind not_archive;        // the refusal of a file that is no archive of `format`
    ArchiveFormat format;
    ArchiveIdentifies identifies;     // nullptr: no existing file is taken for one
    bool force;                       // -f: any regular file is replaced
    const InputLook* original;        // a rebuild's ORIGINAL, else nullptr
};

// Resolves and checks `archive`, an existing file read through `scratch`.
// False, told, if it must not be replaced (status 1); nothing is then
// opened for writing.
[[nodiscard]] bool resolve_archive_target(const PackOptions& o, const char* archive,
                                          const TargetRule& rule, uint8_t* scratch, size_t cap,
                                          ArchiveTarget& t);
