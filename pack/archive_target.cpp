#include "pack/archive_target.h"

#include <cerrno>
#include <string>

#include "console/pack_report.h"
#include "io/io_buffers.h"

bool resolve_archive_target(const char* archive, const TargetRule& rule, ArchiveTarget& t) {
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
        pack_report_error(archive, "a symbolic link that leads to no file", errno);
        return false;
    }
    t.look = platform_look(t.path.c_str(), false);
    if (t.look.kind == InputKind::MISSING) {
        return true;  // a new archive; a folder that is not there fails its creation
    }
    if (t.look.kind != InputKind::REGULAR) {
        pack_report(archive, link ? "a symbolic link to what is not a regular file"
                                  : "not a regular file");
        return false;
    }
    t.exists = true;
    if (rule.force || t.look.size == 0 ||
        (rule.original != nullptr && same_file(rule.original->identity, t.look.identity))) {
        return true;
    }
    const std::string refusal =
        std::string("exists and is not ") + rule.kind + " (-f replaces it)";
    // One that cannot be read cannot be shown to be an archive either. The
    // scratch buffer: the check comes before a run's walk of its original.
    bool archive_there = false;
    if (rule.identifies != nullptr) {
        const int fd = platform_open_input(t.path.c_str(), false, t.look);
        if (fd >= 0) {
            const PackBuffers b = pack_buffers();
            archive_there =
                rule.identifies(fd, t.look.identity, rule.format, b.scratch, b.scratch_cap);
            (void)platform_close(fd);
        }
    }
    if (!archive_there) {
        pack_report(archive, refusal.c_str());
        return false;
    }
    return true;
}
