#include "pack/archive_target.h"

#include <cerrno>


bool resolve_archive_target(const PackOptions& o, const char* archive, const TargetRule& rule,
                            uint8_t* scratch, size_t cap, ArchiveTarget& t) {
    t = ArchiveTarget{};
    t.shown = archive;
    bool link = false;
    switch (platform_resolve_link(archive, t.path)) {
    case LinkEnd::NOT_A_LINK:
        t.path = archive;
        break;
    case LinkEnd::RESOLVED:
        link = true;
        break;
    case LinkEnd::BROKEN:
        pack_say(o, PackEventKind::TARGET_BROKEN_LINK, archive, errno);
        return false;
    }
    t.look = platform_look(t.path.c_str(), false);
    if (t.look.kind == InputKind::MISSING) {
        return true;  // a new archive; a folder that is not there fails its creation
    }
    if (t.look.kind != InputKind::REGULAR) {
        pack_say(o, link ? PackEventKind::TARGET_LINK_NOT_REGULAR : PackEventKind::NOT_REGULAR,
                 archive);
        return false;
    }
    t.exists = true;
    if (rule.force || t.look.size == 0 ||
        (rule.original != nullptr && same_file(rule.original->identity, t.look.identity))) {
        return true;
    }
    // One that cannot be read cannot be shown to be an archive either. The
    // scratch buffer: the check comes before a run's walk of its original.
    bool archive_there = false;
    if (rule.identifies != nullptr) {
        const int fd = platform_open_input(t.path.c_str(), false, t.look);
        if (fd >= 0) {
            archive_there = rule.identifies(fd, t.look.identity, rule.format, scratch, cap);
            (void)platform_close(fd);
        }
    }
    if (!archive_there) {
        pack_say(o, rule.not_archive, archive);
        return false;
    }
    return true;
}
