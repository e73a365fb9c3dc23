// The folder of a rebuild: for each member name, the regular file of that
// name in it (a symbolic link to one counts as that file), if any, and
// whether it replaces the members of that name; the files in it that are
// no member, which are left out with a notice. State is kept only for the
// names the folder holds, so memory follows the folder, not the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pack/file_compare.h"
#include "pack/input_files.h"
#include "pack/pack_options.h"

enum class FileState {
    NONE,       // no file of that name, or the archive itself under it
    UNDECIDED,  // a file, not yet compared
    KEEPS,      // the file holds what the unpacker writes: members stay
    REPLACES,   // the file differs: it replaces every member of the name
};

struct FolderFile {
    FileState state = FileState::NONE;
    PackInput input{};  // its path in the folder; name and look once it is a member's file
};

struct ListedName {
    std::string name;      // as the folder lists it
    bool matched = false;  // some member has this name
};

struct RebuildFolder {
    const PackOptions* options = nullptr;  // where its refusals are told
    std::string dir;
    NameRule rule{};
    NameCoding coding = NameCoding::RAW;  // how a member name becomes a file name
    FileIdentity original;
    FileIdentity archive;
    std::map<std::string, ListedName> listed;  // by platform_name_key
    // Member names the folder may hold; found by a member's name as it stands.
    std::map<std::string, FolderFile, std::less<>> names;
    std::vector<std::pair<std::string, PackEventKind>> notices;  // files left out, and why
    bool refused = false;  // a member's name stands for no regular file (told)
};

// Lists the folder `dir`. False, told, if it cannot be listed: a
// mistyped folder is refused rather than taken as one without files.
[[nodiscard]] bool rebuild_folder_begin(const PackOptions& o, RebuildFolder& f, const char* dir,
                                        NameRule rule, NameCoding coding,
                                        const FileIdentity& original,
                                        const FileIdentity& archive);

// The file for a member name, looked at the first time the name is met;
// nullptr where the folder holds nothing of that name. What stands under
// the name and is neither a regular file nor a link to one (a FIFO, a
// device, a directory, a dangling link) is told and sets `refused`;
// it is looked at, never opened. A file that is the original or the
// archive is no member's file: its members are kept, with a notice.
[[nodiscard]] FolderFile* rebuild_folder_file(RebuildFolder& f, const char* name, size_t len);

// The file that replaces the members of `name`, or nullptr where they stay.
[[nodiscard]] const FolderFile* rebuild_folder_replacing(const RebuildFolder& f, const char* name);

// Records what the comparison of a name's file with the last member of
// that name (the one whose bytes the unpacker leaves in the file) found:
// every member of the name is then replaced, or kept, alike. False if the
// file could not be read (told).
[[nodiscard]] bool rebuild_folder_decide(FolderFile& file, MatchResult match);

// Finds the files in the folder that are no member (the original and the
// archive themselves left out), once every member name has been met.
void rebuild_folder_find_strays(RebuildFolder& f);

// The notices of files left out: told once the archive is made, as a
// run that fails leaves out everything alike.
void rebuild_folder_report(const RebuildFolder& f);
