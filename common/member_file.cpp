#include "member_file.h"

#include <cstring>

#include "member_name.h"
#include "messages.h"

namespace {
constexpr size_t DIRECT_WRITE_MIN = size_t{64} * 1024;
}  // namespace

MemberOpen open_member_file(const char* name, const FileIdentity& archive, uint8_t* buf,
                            size_t cap, MemberFile& file) {
    file = MemberFile{};
    const size_t len = strnlen(name, MEMBER_NAME_MAX + 1);
    if (!member_name_allowed(reinterpret_cast<const uint8_t*>(name), len)) {
        return MemberOpen::REFUSED;
    }
    const int fd = platform_create_member(name, archive);
    if (fd < 0) {
        return MemberOpen::FAILED;
    }
    file.fd = fd;
    file.buf = buf;
    file.cap = cap;
    return MemberOpen::OPENED;
}

bool member_flush(MemberFile& f) {
    if (f.len == 0) {
        return true;
    }
    const bool ok = platform_write_all(f.fd, f.buf, f.len);
    f.len = 0;
    return ok;
}

bool member_write(MemberFile& f, const uint8_t* data, size_t len) {
    // A large block (a whole read of the archive, or half the buffer) goes
    // out as it is when nothing waits before it: copying it first would only
    // add a pass over the bytes.
    if (f.len == 0 && len > 0 && (len >= DIRECT_WRITE_MIN || len >= f.cap / 2)) {
        return platform_write_all(f.fd, data, len);
    }
    if (f.len + len <= f.cap) {
        std::memcpy(f.buf + f.len, data, len);
        f.len += len;
        return true;
    }
    // Too big for what is left: write what is buffered, then a large block
    // straight from the caller's bytes.
    if (!member_flush(f)) {
        return false;
    }
    if (len >= f.cap) {
        return platform_write_all(f.fd, data, len);
    }
    std::memcpy(f.buf, data, len);
    f.len = len;
    return true;
}

bool member_close(MemberFile& f) {
    const bool flushed = member_flush(f);
    const bool closed = platform_close(f.fd);
    f.fd = -1;
    return flushed && closed;
}

void member_abandon(MemberFile& f) {
    if (f.fd >= 0) {
        (void)platform_close(f.fd);
    }
    f.fd = -1;
    f.len = 0;
}

ExitStatus extract_member_file(const char* name, const FileIdentity& archive, uint8_t* buf,
                               size_t cap, bool (*fill)(void* context, MemberFile& f),
                               void* context) {
    MemberFile file;
    switch (open_member_file(name, archive, buf, cap, file)) {
    case MemberOpen::REFUSED:
        return STATUS_OK;
    case MemberOpen::FAILED:
        break;
    case MemberOpen::OPENED:
        if (!fill(context, file)) {
            member_abandon(file);
            break;
        }
        if (!member_close(file)) {
            break;
        }
        return STATUS_OK;
    }
    emit_message(MSG_WRITE_FAILED);
    return STATUS_WRITE_ERROR;
}
