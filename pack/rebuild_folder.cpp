#include "pack/rebuild_folder.h"

#include <cerrno>
#include <set>
#include <utility>

#include "system/platform.h"

namespace {

void list_name(void* context, const char* name) {
    auto& f = *static_cast<RebuildFolder*>(context);
    (void)f.listed.try_emplace(platform_name_key(name), ListedName{name, false});
}

bool is_archive(const RebuildFolder& f, const FileIdentity& id) {
    return same_file(id, f.original) || same_file(id, f.archive);
}

}  // namespace

bool rebuild_folder_begin(const PackOptions& o, RebuildFolder& f, const char* dir, NameRule rule,
                          NameCoding coding, const FileIdentity& original,
                          const FileIdentity& archive) {
    f = RebuildFolder{};
    f.options = &o;
    f.dir = dir;
    f.rule = rule;
    f.coding = coding;
    f.original = original;
    f.archive = archive;
    if (!platform_list_folder(dir, list_name, &f)) {
        pack_say(o, PackEventKind::CANNOT_LIST, dir, errno);
        return false;
    }
    return true;
}

FolderFile* rebuild_folder_file(RebuildFolder& f, const char* name, size_t len) {
    // A name whose bytes are another name's reading (name_meets_reading) has
    // no file of its own: its member is kept.
    const auto* bytes = reinterpret_cast<const uint8_t*>(name);
    if (!pack_name_allowed(bytes, len, f.rule) || name_meets_reading(bytes, len, f.coding)) {
        return nullptr;
    }
    std::string member(name, len);
    const auto known = f.names.find(member);
    if (known != f.names.end()) {
        return &known->second;
    }
    std::string component;
    if (!platform_component_of(member, component)) {
        return nullptr;  // a name the unpacker cannot create here
    }
    component = name_for_file(reinterpret_cast<const uint8_t*>(component.data()),
                              component.size(), f.coding);
    const auto listed = f.listed.find(platform_name_key(component));
    if (listed == f.listed.end()) {
        return nullptr;
    }
    listed->second.matched = true;
    FolderFile& file = f.names[member];
    file.input.path = platform_join_path(f.dir, component);
    InputLook look = platform_look(file.input.path.c_str(), false);
    if (look.kind == InputKind::MISSING) {
        return &file;  // gone since the listing, or under another spelling only
    }
    // A link to a regular file counts as that file, as FILE arguments do.
    if (look.kind != InputKind::REGULAR) {
        look = platform_look(file.input.path.c_str(), true);
    }
    if (look.kind != InputKind::REGULAR) {
        pack_say(*f.options, PackEventKind::CANNOT_STAND_FOR_MEMBER, file.input.path.c_str());
        f.refused = true;
        return &file;
    }
    if (is_archive(f, look.identity)) {
        f.notices.emplace_back(file.input.path, PackEventKind::FILE_IS_ARCHIVE_KEPT);
        return &file;
    }
    file.state = FileState::UNDECIDED;
    file.input.name = member;
    file.input.look = look;
    return &file;
}

const FolderFile* rebuild_folder_replacing(const RebuildFolder& f, const char* name) {
    if (f.names.empty()) {
        return nullptr;
    }
    const auto named = f.names.find(name);
    return named != f.names.end() && named->second.state == FileState::REPLACES ? &named->second
                                                                                 : nullptr;
}

bool rebuild_folder_decide(FolderFile& file, MatchResult match) {
    if (match == MatchResult::UNREADABLE) {
        return false;
    }
    file.state = match == MatchResult::DIFFERS ? FileState::REPLACES : FileState::KEEPS;
    return true;
}

void rebuild_folder_find_strays(RebuildFolder& f) {
    // The files that stand for members. A listed name can differ from the
    // member's (Windows drops a trailing dot: the member "A." is the file
    // "A"), so a file is known by its identity as well as by its name.
    std::set<std::pair<uint64_t, uint64_t>> members;
    for (const auto& named : f.names) {
        const FileIdentity& id = named.second.input.look.identity;
        if (named.second.state != FileState::NONE && id.known) {
            members.insert({id.device, id.inode});
        }
    }
    for (const auto& entry : f.listed) {
        if (entry.second.matched) {
            continue;
        }
        const std::string path = platform_join_path(f.dir, entry.second.name);
        const InputLook look = platform_look(path.c_str(), true);
        if (look.kind != InputKind::REGULAR || is_archive(f, look.identity) ||
            (look.identity.known &&
             members.count({look.identity.device, look.identity.inode}) != 0)) {
            continue;
        }
        f.notices.emplace_back(path, PackEventKind::LEFT_OUT);
    }
}

void rebuild_folder_report(const RebuildFolder& f) {
    for (const auto& [path, kind] : f.notices) {
        pack_say(*f.options, kind, path.c_str());
    }
}
