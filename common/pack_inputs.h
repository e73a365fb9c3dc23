// The files named on a packer's command line, checked before anything is
// written: each member's name is the last component of its path, taken as
// bytes, and must be one the unpacker would create.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive_target.h"
#include "pack_platform.h"

struct PackInput {
    const char* path = nullptr;
    std::string name;  // the member name's bytes
    InputLook look;
};

struct NameRule {
    bool no_spaces;  // PRS: a space would end the name's stem or extension
};

// True if the unpacker would create a file of this name (and, with
// `rule.no_spaces`, it has no space).
[[nodiscard]] bool pack_name_allowed(const uint8_t* name, size_t len, NameRule rule);

// Checks every file: a name by the rule, no two of one name, each a regular
// file (looked at, never opened). Reports each refusal; false if any.
[[nodiscard]] bool collect_inputs(char** files, int count, NameRule rule,
                                  std::vector<PackInput>& inputs);

// A FILE that is ARCHIVE itself (the same identity, whatever its name) is
// refused, as packing it would read the archive being replaced. Reports
// each; false if any.
[[nodiscard]] bool inputs_apart_from(const std::vector<PackInput>& inputs,
                                     const ArchiveTarget& target);

// Opens an input for reading, refusing one that is no longer the regular
// file that was looked at; reports the failure.
[[nodiscard]] int open_input(const PackInput& input);

// Reads the whole of an input in pieces: calls `sink` with each, at most
// `cap` bytes read into `buf`. Refuses (reports, false) an input whose size
// or stamps differ from the look's at the end, or that cannot be read; `sink` returning false
// stops at once (its failure is its own to report).
[[nodiscard]] bool read_input(const PackInput& input, int fd, uint8_t* buf, size_t cap,
                              bool (*sink)(void*, const uint8_t*, size_t), void* context,
                              bool& sink_failed);

// The original archive of a rebuild: a regular file, opened for reading at
// offsets.
struct RebuildSource {
    int fd = -1;
    InputLook look;
};

// Reports and returns false if `path` is no readable regular file.
[[nodiscard]] bool open_original(RebuildSource& src, const char* path);
void close_original(RebuildSource& src);

// Reports and returns false if the original changed since it was looked at
// (its copies would then be neither the old bytes nor the new).
[[nodiscard]] bool original_unchanged(const RebuildSource& src, const char* path);
