#include "pack/original.h"

#include "console/pack_report.h"
#include "pack/input_files.h"

Original::~Original() {
    close_original(*this);
}

bool open_original(Original& o, const char* path) {
    o.path = path;
    if (!look_at_input(path, o.look)) {
        return false;
    }
    PackInput original;
    original.path = path;
    original.look = o.look;
    o.fd = open_input(original);
    return o.fd >= 0;
}

void close_original(Original& o) {
    if (o.fd >= 0) {
        (void)platform_close(o.fd);
        o.fd = -1;
    }
}

bool original_unchanged(const Original& o) {
    if (!platform_unchanged(o.fd, o.look)) {
        pack_report(o.path, "changed while it was read");
        return false;
    }
    return true;
}
