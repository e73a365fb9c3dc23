#include "rebuild_folder.h"

#include <set>
#include <utility>

#include "pack_platform.h"
#include "pack_report.h"

namespace {

struct Strays {
    RebuildFolder* folder;
    FileIdentity original;
    FileIdentity archive;
    // The files that stand for members. A listed name can differ from the
    // member's (Windows drops a trailing dot: the member "A." is the file
    // "A"), so a file is known by its identity as well as by its name.
    std::set<std::pair<uint64_t, uint64_t>> members;
};

void note_stray(void* context, const char* name) {
    auto& s = *static_cast<Strays*>(context);
    std::string member;
    if (platform_member_name(name, member) && s.folder->names.count(member) != 0) {
        return;
    }
    const std::string path = std::string(s.folder->dir) + "/" + name;
    const InputLook look = platform_look(path.c_str(), false);
    if (look.kind != InputKind::REGULAR || same_file(look.identity, s.original) ||
        same_file(look.identity, s.archive) ||
        (look.identity.known &&
         s.members.count({look.identity.device, look.identity.inode}) != 0)) {
        return;
    }
    s.folder->strays.push_back(path);
}

}  // namespace

void rebuild_folder_begin(RebuildFolder& f, const char* dir, NameRule rule) {
    f.dir = dir;
    f.rule = rule;
    f.names.clear();
    f.strays.clear();
}

FolderFile& rebuild_folder_file(RebuildFolder& f, const char* name, size_t len) {
    const auto [it, inserted] = f.names.try_emplace(std::string(name, len));
    FolderFile& file = it->second;
    if (!inserted || !pack_name_allowed(reinterpret_cast<const uint8_t*>(name), len, f.rule)) {
        return file;
    }
    std::string component;
    if (!platform_component_of(it->first, component)) {
        return file;  // a name the unpacker cannot create here
    }
    file.path = std::string(f.dir) + "/" + component;
    // A link is not what an unpack leaves: only a regular file of the name.
    const InputLook look = platform_look(file.path.c_str(), false);
    if (look.kind == InputKind::REGULAR) {
        file.state = FileState::UNDECIDED;
        file.input.path = file.path.c_str();
        file.input.name = it->first;
        file.input.look = look;
    }
    return file;
}

bool rebuild_folder_find_strays(RebuildFolder& f, const InputLook& original,
                                const char* archive) {
    Strays s{&f, original.identity, platform_look(archive, true).identity, {}};
    for (const auto& named : f.names) {
        const FileIdentity& id = named.second.input.look.identity;
        if (named.second.state != FileState::NONE && id.known) {
            s.members.insert({id.device, id.inode});
        }
    }
    int error = 0;
    if (!platform_list_folder(f.dir, note_stray, &s, error)) {
        pack_report_error(f.dir, "cannot be listed", error);
        return false;
    }
    return true;
}

void rebuild_folder_report_strays(const RebuildFolder& f) {
    for (const std::string& path : f.strays) {
        pack_report(path.c_str(), "no member of that name: left out");
    }
}
