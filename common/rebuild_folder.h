// The folder of a rebuild: for each member name, the regular file of
// exactly that name in it, if any, and whether it replaces the members of
// that name; and the files in it that are no member, which are left out
// with a notice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pack_inputs.h"

enum class FileState {
    NONE,       // no regular file of that name, or a name never created
    UNDECIDED,  // a file, not yet compared
    KEEPS,      // the file holds what the unpacker writes: members stay
    REPLACES,   // the file differs: it replaces every member of the name
};

struct FolderFile {
    FileState state = FileState::NONE;
    std::string path;
    PackInput input{};  // input.path points into `path`
};

struct RebuildFolder {
    const char* dir = ".";
    NameRule rule{};
    std::map<std::string, FolderFile> names;  // every member name met
    std::vector<std::string> strays;          // paths of the files left out
};

void rebuild_folder_begin(RebuildFolder& f, const char* dir, NameRule rule);

// The file for a member name, looked at the first time the name is met.
[[nodiscard]] FolderFile& rebuild_folder_file(RebuildFolder& f, const char* name, size_t len);

// Finds the regular files in the folder that are no member (the original
// and the archive themselves left out). False, reported, if the folder
// cannot be listed: a mistyped folder is refused rather than taken as one
// without files.
[[nodiscard]] bool rebuild_folder_find_strays(RebuildFolder& f, const InputLook& original,
                                              const char* archive);

// A notice for each file left out: written once the archive is made, as a
// run that fails leaves out everything alike.
void rebuild_folder_report_strays(const RebuildFolder& f);
