#include "pack/input_files.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "console/pack_report.h"
#include "io/member_name.h"

bool look_at_input(const char* path, InputLook& look) {
    look = platform_look(path, true);
    if (look.kind == InputKind::MISSING) {
        pack_report_error(path, "cannot be read", look.error);
        return false;
    }
    if (look.kind != InputKind::REGULAR) {
        pack_report(path, "not a regular file");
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

bool collect_inputs(char** files, int count, NameRule rule, NameCoding coding,
                    std::vector<PackInput>& inputs) {
    bool ok = true;
    inputs.clear();
    inputs.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        PackInput in;
        in.path = files[i];
        if (!platform_member_name(platform_last_component(files[i]), in.name)) {
            pack_report(in.path.c_str(), "its name has no form in code page 932");
            ok = false;
            continue;
        }
        in.name = name_from_file(in.name, coding);
        const auto* bytes = reinterpret_cast<const uint8_t*>(in.name.data());
        if (platform_device_name(bytes, in.name.size())) {
            pack_report(in.path.c_str(), "a device name on Windows (CON, NUL, COM1 and the like)");
            ok = false;
            continue;
        }
        if (!pack_name_allowed(bytes, in.name.size(), rule)) {
            pack_report(in.path.c_str(), rule.no_spaces
                                     ? "not a member name (1 to 12 bytes; no space, /, :, "
                                       "\\ or the names . and ..)"
                                     : "not a member name (1 to 12 bytes; no /, :, \\ or the "
                                       "names . and ..)");
            ok = false;
            continue;
        }
        if (!look_at_input(files[i], in.look)) {
            ok = false;
            continue;
        }
        inputs.push_back(std::move(in));
    }
    // Two members of one name would leave one file when unpacked.
    std::set<std::string> names;
    for (const PackInput& in : inputs) {
        if (!names.insert(in.name).second) {
            pack_report(in.path.c_str(), "a second member of the same name");
            ok = false;
        }
    }
    return ok;
}

int open_input(const PackInput& input) {
    const int fd = platform_open_input(input.path.c_str(), true, input.look);
    if (fd == INPUT_REPLACED) {
        pack_report(input.path.c_str(), "changed while it was read");
    } else if (fd < 0) {
        pack_report_error(input.path.c_str(), "cannot be read", errno);
    }
    return fd < 0 ? -1 : fd;
}

InputRead read_input(const PackInput& input, int fd, uint8_t* buf, size_t cap, ByteSink& sink,
                     void (*on_piece)(size_t n)) {
    int64_t total = 0;
    for (;;) {
        const long n = platform_read(fd, buf, cap);
        if (n < 0) {
            pack_report_error(input.path.c_str(), "cannot be read", errno);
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
        if (on_piece != nullptr) {
            on_piece(static_cast<size_t>(n));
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
        pack_report(input.path.c_str(), "changed while it was read");
        return InputRead::REFUSED;
    }
    return InputRead::DONE;
}

bool inputs_apart_from(const std::vector<PackInput>& inputs, const FileIdentity& archive) {
    bool ok = true;
    for (const PackInput& in : inputs) {
        if (same_file(in.look.identity, archive)) {
            pack_report(in.path.c_str(), "file is the archive; not packed");
            ok = false;
        }
    }
    return ok;
}
