#include "pack/rebuild_folder.h"

#include <cerrno>
#include <set>
#include <utility>

#include "pack/name_standing.h"
#include "system/platform.h"

namespace {

void list_name(void* context, const char* name) {
    auto& f = *static_cast<RebuildFolder*>(context);
    ListedName l;
    l.name = name;
    (void)f.listed.try_emplace(platform_name_key(name), std::move(l));
}

bool is_archive(const RebuildFolder& f, const FileIdentity& id) {
    return same_file(id, f.original) || same_file(id, f.archive);
}

// The listing's key of the file `component`, where the folder lists it;
// "" otherwise.
std::string listed_key(RebuildFolder& f, const std::string& component, bool by_reading) {
    if (component.empty()) {
        return std::string();
    }
    std::string key = platform_name_key(component);
    const auto listed = f.listed.find(key);
    if (listed == f.listed.end()) {
        return std::string();
    }
    if (!listed->second.matched && listed->second.resembles.empty()) {
        --f.open_strays;
    }
    listed->second.matched = true;
    (by_reading ? listed->second.by_reading : listed->second.by_bytes) = true;
    return key;
}

// The member's name as text, for a notice: its reading, else its bytes.
std::string member_text(const char* name, size_t len) {
    return name_for_file(reinterpret_cast<const uint8_t*>(name), len, NameCoding::UTF8);
}

// Bits enough that a folder of a few thousand files leaves most members
// at one test.
constexpr size_t RESEMBLING_BITS = size_t{1} << 16;

bool may_resemble(const RebuildFolder& f, uint32_t hash) {
    const size_t bit = hash % RESEMBLING_BITS;
    return (f.resembling_bits[bit / 64] >> (bit % 64) & 1u) != 0;
}

void note_resembling(RebuildFolder& f, const char* name, size_t len) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(name);
    if (!may_resemble(f, resemblance_hash(bytes, len))) {
        return;
    }
    std::string key;
    member_resemblance_key(bytes, len, key);
    const auto found = f.resembling.find(key);
    if (found == f.resembling.end()) {
        return;
    }
    for (ListedName* l : found->second) {
        if (l->resembles.empty()) {
            l->resembles = member_text(name, len);
            f.open_strays -= l->matched ? 0 : 1;
        }
        std::string created;
        PackEventKind refusal = PackEventKind::LEFT_OUT;
        if (f.options->add &&
            created_member_name(l->name.c_str(), f.coding, f.rule, created, refusal) &&
            created.size() == len && created.compare(0, len, name, len) == 0) {
            l->names_member = true;
        }
    }
}

// A form's file as it stands: true with `input` filled where it is a
// regular file (or a link to one) that is no archive; a file of another
// kind is told and refuses the run, an archive is a notice.
bool look_at_form(RebuildFolder& f, const std::string& key, PackInput& input) {
    input.path = platform_join_path(f.dir, f.listed[key].name);
    InputLook look = platform_look(input.path.c_str(), false);
    if (look.kind == InputKind::MISSING) {
        return false;  // gone since the listing
    }
    // A link to a regular file counts as that file, as FILE arguments do.
    if (look.kind != InputKind::REGULAR) {
        look = platform_look(input.path.c_str(), true);
    }
    if (look.kind != InputKind::REGULAR) {
        pack_say(*f.options, PackEventKind::CANNOT_STAND_FOR_MEMBER, input.path.c_str());
        f.refused = true;
        return false;
    }
    if (is_archive(f, look.identity)) {
        f.notices.push_back(FolderNotice{input.path, PackEventKind::FILE_IS_ARCHIVE_KEPT, {}});
        return false;
    }
    input.look = look;
    return true;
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
    f.open_strays = f.listed.size();
    f.resembling_bits.assign(RESEMBLING_BITS / 64, 0);
    for (auto& entry : f.listed) {
        for (const std::string& key : file_resemblance_keys(entry.second.name)) {
            const size_t bit =
                resemblance_hash(reinterpret_cast<const uint8_t*>(key.data()), key.size()) %
                RESEMBLING_BITS;
            f.resembling_bits[bit / 64] |= uint64_t{1} << (bit % 64);
            std::vector<ListedName*>& at = f.resembling[key];
            if (at.empty() || at.back() != &entry.second) {
                at.push_back(&entry.second);
            }
        }
    }
    return true;
}

FolderFile* rebuild_folder_file(RebuildFolder& f, const char* name, size_t len) {
    if (!pack_name_allowed(reinterpret_cast<const uint8_t*>(name), len, f.rule)) {
        return nullptr;  // no file of it, nor one like it
    }
    if (f.open_strays > 0 || f.options->add) {
        note_resembling(f, name, len);
    }
    std::string member(name, len);
    const auto known = f.names.find(member);
    if (known != f.names.end()) {
        return &known->second;
    }
    MemberForms forms;
    if (!member_forms(member, forms)) {
        return nullptr;
    }
    std::string bytes_key = listed_key(f, forms.bytes, false);
    std::string reading_key = listed_key(f, forms.reading, true);
    if (bytes_key.empty() && reading_key.empty()) {
        return nullptr;
    }
    FolderFile& file = f.names[member];
    file.bytes_key = std::move(bytes_key);
    file.reading_key = std::move(reading_key);
    file.input.name = member;
    return &file;
}

bool rebuild_folder_settle(RebuildFolder& f) {
    for (auto& [member, file] : f.names) {
        // One file that is one member's bytes and another's reading stands
        // for the member whose file extraction in the run's names wrote.
        const bool bytes = !file.bytes_key.empty() &&
                           !(f.coding == NameCoding::UTF8 && f.listed[file.bytes_key].by_reading);
        const bool reading = !file.reading_key.empty() &&
                             !(f.coding == NameCoding::RAW && f.listed[file.reading_key].by_bytes);
        PackInput by_bytes;
        PackInput by_reading;
        const bool has_bytes = bytes && look_at_form(f, file.bytes_key, by_bytes);
        const bool has_reading = reading && look_at_form(f, file.reading_key, by_reading);
        if (has_bytes && has_reading && !same_file(by_bytes.look.identity,
                                                   by_reading.look.identity)) {
            file.two = true;
            file.second = by_reading;
            file.second.name = member;
        }
        if (has_bytes || has_reading) {
            PackInput& chosen = has_bytes ? by_bytes : by_reading;
            file.input.path = std::move(chosen.path);
            file.input.look = chosen.look;
            file.state = FileState::UNDECIDED;
        }
    }
    return !f.refused;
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

bool rebuild_folder_find_strays(RebuildFolder& f) {
    // The files that stand for members. A listed name can differ from the
    // member's (Windows drops a trailing dot: the member "A." is the file
    // "A"), so a file is known by its identity as well as by its name.
    std::set<std::pair<uint64_t, uint64_t>> members;
    for (const auto& named : f.names) {
        for (const PackInput* in : {&named.second.input, &named.second.second}) {
            const FileIdentity& id = in->look.identity;
            if (named.second.state != FileState::NONE && id.known) {
                members.insert({id.device, id.inode});
            }
        }
    }
    bool ok = true;
    std::set<std::string> added;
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
        if (!f.options->add) {
            const ListedName& l = entry.second;
            const PackEventKind kind = l.resembles.empty() ? PackEventKind::LEFT_OUT
                                                           : PackEventKind::LEFT_OUT_RESEMBLES;
            f.notices.push_back(FolderNotice{path, kind, l.resembles});
            continue;
        }
        PackInput in;
        in.path = path;
        in.look = look;
        PackEventKind refusal = PackEventKind::LEFT_OUT;
        if (!created_member_name(entry.second.name.c_str(), f.coding, f.rule, in.name, refusal)) {
            pack_say(*f.options, refusal, path.c_str());
            ok = false;
            continue;
        }
        // A name a member or an earlier file already has would leave one
        // file when unpacked.
        if (entry.second.names_member || !added.insert(in.name).second) {
            pack_say(*f.options, PackEventKind::SECOND_OF_NAME, path.c_str());
            ok = false;
            continue;
        }
        f.added.push_back(std::move(in));
    }
    return ok;
}

void rebuild_folder_report(const RebuildFolder& f) {
    for (const FolderNotice& n : f.notices) {
        PackEvent e;
        e.kind = n.kind;
        e.path = n.path.c_str();
        e.other = n.other.empty() ? nullptr : n.other.c_str();
        pack_notify(*f.options, e);
    }
}
