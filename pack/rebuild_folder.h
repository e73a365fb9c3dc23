// The folder of a rebuild: for each member name, the regular file that
// stands for it (a symbolic link to one counts as that file), if any, and
// whether it replaces the members of that name; the files in it that stand
// for no member, which are left out with a notice or, asked, added as new
// members. Which file stands for which member is name_standing.h's rule.
// State is kept only for the names the folder holds, so memory follows the
// folder, not the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pack/file_compare.h"
#include "pack/input_files.h"
#include "pack/pack_options.h"

enum class FileState {
    NONE,       // no file stands for it, or the archive itself does
    UNDECIDED,  // a file, not yet compared
    KEEPS,      // the file holds what the unpacker writes: members stay
    REPLACES,   // the file differs: it replaces every member of the name
};

struct FolderFile {
    FileState state = FileState::NONE;
    PackInput input{};   // its path in the folder; name and look once it is a member's file
    PackInput second{};  // where both forms stand as two files: the reading's
    bool two = false;
    // The listing's keys of the forms met in it ("" for none).
    std::string bytes_key;
    std::string reading_key;
};

struct ListedName {
    std::string name;      // as the folder lists it
    bool matched = false;  // some member's form
    bool by_bytes = false;    // a member's bytes are its name
    bool by_reading = false;  // a member's reading is its name
    std::string resembles;    // the first member it resembles, as text; "" for none
    bool names_member = false;  // added, its member name would be a member's
};

struct FolderNotice {
    std::string path;
    PackEventKind kind = PackEventKind::LEFT_OUT;
    std::string other;  // the member a stray resembles, as text
};

struct RebuildFolder {
    const PackOptions* options = nullptr;  // where its refusals are told
    std::string dir;
    NameRule rule{};
    NameCoding coding = NameCoding::RAW;  // which form wins where two members meet
    FileIdentity original;
    FileIdentity archive;
    std::map<std::string, ListedName> listed;  // by platform_name_key
    // Files by the keys under which they resemble a member, and a bit a
    // key's hash (resemblance_hash), modulo its size, for a member to test.
    std::unordered_map<std::string, std::vector<ListedName*>> resembling;
    std::vector<uint64_t> resembling_bits;
    // Files neither a member's form nor yet like one: once none is left the
    // walk looks for resemblances no more (with `add`, a new name that is a
    // member's is looked for to the end).
    size_t open_strays = 0;
    // Member names the folder may hold; found by a member's name as it stands.
    std::map<std::string, FolderFile, std::less<>> names;
    std::vector<FolderNotice> notices;  // files left out, and why
    std::vector<PackInput> added;  // --add: the new members, in name order
    bool refused = false;  // a member's name stands for no regular file (told)
};

// Lists the folder `dir`. False, told, if it cannot be listed: a
// mistyped folder is refused rather than taken as one without files.
[[nodiscard]] bool rebuild_folder_begin(const PackOptions& o, RebuildFolder& f, const char* dir,
                                        NameRule rule, NameCoding coding,
                                        const FileIdentity& original,
                                        const FileIdentity& archive);

// A member met by the first walk: the forms of its name the folder lists
// are noted, and the files it resembles. The entry of its name, or nullptr
// where the folder holds no form of it.
[[nodiscard]] FolderFile* rebuild_folder_file(RebuildFolder& f, const char* name, size_t len);

// Once every member is met: which file stands for each name (where two
// members claim one file the run's names choose), each looked at, never
// opened. What stands there and is neither a regular file nor a link to one
// (a FIFO, a device, a directory, a dangling link) is told and refuses the
// run; a file that is the original or the archive is no member's file (a
// notice). False where refused.
[[nodiscard]] bool rebuild_folder_settle(RebuildFolder& f);

// The file that replaces the members of `name`, or nullptr where they stay.
[[nodiscard]] const FolderFile* rebuild_folder_replacing(const RebuildFolder& f, const char* name);

// Records what the comparison of a name's file with the last member of
// that name (the one whose bytes the unpacker leaves in the file) found:
// every member of the name is then replaced, or kept, alike. False if the
// file could not be read (told).
[[nodiscard]] bool rebuild_folder_decide(FolderFile& file, MatchResult match);

// Finds the files in the folder that stand for no member (the original and
// the archive themselves left out), once every member name has been met:
// each a notice, or with `add` a new member by the create-name rule (a name
// refused, or one a member has, is told). False where one was refused.
[[nodiscard]] bool rebuild_folder_find_strays(RebuildFolder& f);

// The notices of files left out: told once the archive is made, as a
// run that fails leaves out everything alike.
void rebuild_folder_report(const RebuildFolder& f);
