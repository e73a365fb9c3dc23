/*
 * Holds a rebuild's original open together with the look taken before opening, which
 * original_unchanged compares with the open descriptor; that check therefore belongs before
 * close_original.
 */
#include "pack/original.h"

#include "pack/input_files.h"

Original::~Original() {
    close_original(*this);
}

bool open_original(const PackOptions& options, Original& o, const char* path) {
    o.path = path;
    if (!look_at_input(options, path, o.look)) {
        return false;
    }
    PackInput original;
    original.path = path;
    original.look = o.look;
    o.fd = open_input(options, original);
    return o.fd >= 0;
}

void close_original(Original& o) {
    if (o.fd >= 0) {
        (void)platform_close(o.fd);
        // Lets the destructor follow a close by hand without closing twice.
        o.fd = -1;
    }
}

bool original_unchanged(const PackOptions& options, const Original& o) {
    if (!platform_unchanged(o.fd, o.look)) {
        pack_say(options, PackEventKind::CHANGED, o.path);
        return false;
    }
    return true;
}
