// The original archive of a rebuild: a regular file, opened for reading at
// offsets, closed when it goes out of scope (or earlier, by hand: Windows
// cannot replace a file still open, and a rebuild in place replaces it).
#pragma once

#include "pack/pack_options.h"
#include "system/no_copy.h"
#include "system/platform.h"

struct Original : NoCopy {
    ~Original();

    const char* path = nullptr;
    int fd = -1;
    InputLook look;
};

// Tells and returns false if `path` is no readable regular file.
[[nodiscard]] bool open_original(const PackOptions& options, Original& o, const char* path);
void close_original(Original& o);

// Tells and returns false if the original changed since it was looked at
// (its copies would then be neither the old bytes nor the new).
[[nodiscard]] bool original_unchanged(const PackOptions& options, const Original& o);
