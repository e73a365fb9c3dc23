#include "pack/input_files.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "io/member_name.h"
#include "pack/name_standing.h"

bool look_at_input(const PackOptions& o, const char* path, InputLook& look) {
    look = platform_look(path, true);
    if (look.kind == InputKind::MISSING) {
        pack_say(o, PackEventKind::CANNOT_READ, path, look.error);
        return false;
    }
    if (look.kind != InputKind::REGULAR) {
        pack_say(o, PackEventKind::NOT_REGULAR, path);
        return false;
    }
    return true;
}

bool pack_name_allowed(const uint8_t* name, size_t len, NameRule rule) {
    if (!member_name_allowed(name, len)) {
        return false;
    }
    if (rule.no_spaces && std::memchr(name, ' ', len) != nullptr) {
        return false;
    }
    return !platform_device_name(name, len);
}

bool collect_inputs(const PackOptions& o, NameRule rule, std::vector<PackInput>& inputs) {
    char** files = o.files;
    const int count = o.file_count;
    bool ok = true;
    inputs.clear();
    inputs.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        PackInput in;
        in.path = files[i];
        const char* component = platform_last_component(files[i]);
        PackEventKind refusal = PackEventKind::NAME_NOT_CP932;
        if (!created_member_name(component, o.names, rule, in.name, refusal)) {
            pack_say(o, refusal, in.path.c_str());
            if (o.create_hint && refusal != PackEventKind::DEVICE_NAME &&
                create_would_take(component, rule)) {
                pack_say(o, PackEventKind::CREATE_TAKES_NAME, in.path.c_str());
            }
            ok = false;
            continue;
        }
        if (!look_at_input(o, files[i], in.look)) {
            ok = false;
            continue;
        }
        inputs.push_back(std::move(in));
    }
    // Two members of one name would leave one file when unpacked.
    std::set<std::string> names;
    for (const PackInput& in : inputs) {
        if (!names.insert(in.name).second) {
            pack_say(o, PackEventKind::SECOND_OF_NAME, in.path.c_str());
            ok = false;
        }
    }
    return ok;
}

int open_input(const PackOptions& o, const PackInput& input) {
    const int fd = platform_open_input(input.path.c_str(), true, input.look);
    if (fd == INPUT_REPLACED) {
        pack_say(o, PackEventKind::CHANGED, input.path.c_str());
    } else if (fd < 0) {
        pack_say(o, PackEventKind::CANNOT_READ, input.path.c_str(), errno);
    }
    return fd < 0 ? -1 : fd;
}

InputRead read_input(const PackOptions& o, const PackInput& input, int fd, uint8_t* buf,
                     size_t cap, ByteSink& sink, PieceWatch watch) {
    int64_t total = 0;
    for (;;) {
        const long n = platform_read(fd, buf, cap);
        if (n < 0) {
            pack_say(o, PackEventKind::CANNOT_READ, input.path.c_str(), errno);
            return InputRead::REFUSED;
        }
        if (n == 0) {
            break;
        }
        total += n;
        if (total > input.look.size) {
            break;  // grew: nothing past the size looked at is packed
        }
        if (!sink_write(sink, buf, static_cast<size_t>(n))) {
            return InputRead::SINK_FAILED;
        }
        if (watch.on_piece != nullptr) {
            watch.on_piece(watch.context, static_cast<size_t>(n));
        }
        if (pack_cancelled(o)) {
            return InputRead::REFUSED;
        }
        // A short read that reaches the size looked at is the end: no read
        // of nothing is spent on it, as the size is checked again below. A
        // file whose stated size falls short of its bytes (procfs states 0)
        // still reads on past it and is refused.
        if (static_cast<size_t>(n) < cap && total == input.look.size) {
            break;
        }
    }
    // The same size is not enough: a file rewritten in place shows new stamps.
    if (total != input.look.size || !platform_unchanged(fd, input.look)) {
        pack_say(o, PackEventKind::CHANGED, input.path.c_str());
        return InputRead::REFUSED;
    }
    return InputRead::DONE;
}

bool inputs_apart_from(const PackOptions& o, const std::vector<PackInput>& inputs,
                       const FileIdentity& archive) {
    bool ok = true;
    for (const PackInput& in : inputs) {
        if (same_file(in.look.identity, archive)) {
            pack_say(o, PackEventKind::INPUT_IS_ARCHIVE, in.path.c_str());
            ok = false;
        }
    }
    return ok;
}
