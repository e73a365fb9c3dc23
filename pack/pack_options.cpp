/*
 * Wraps a kind with a path or member name in a local event that ends with the call, so a notify
 * callback must copy what it keeps.
 */
#include "pack/pack_options.h"

void pack_notify(const PackOptions& o, const PackEvent& event) {
    if (o.notify != nullptr) {
        o.notify(o.notify_context, event);
    }
}

void pack_say(const PackOptions& o, PackEventKind kind, const char* path, int error) {
    PackEvent e;
    e.kind = kind;
    e.path = path;
    e.error = error;
    pack_notify(o, e);
}

void pack_say_member(const PackOptions& o, PackEventKind kind, const char* member) {
    PackEvent e;
    e.kind = kind;
    e.member = member;
    pack_notify(o, e);
}
