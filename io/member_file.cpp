#include "member_file.h"

#include <cstring>

#include "member_name.h"

MemberFile::~MemberFile() {
    // Only on a path that is already failing: the bytes still buffered are
    // not written.
    if (sink.fd >= 0) {
        (void)platform_close(sink.fd);
    }
}

MemberOpen open_member_file(const char* name, const FileIdentity& archive, uint8_t* buf,
                            size_t cap, MemberFile& file) {
    const size_t len = strnlen(name, MEMBER_NAME_MAX + 1);
    if (!member_name_allowed(reinterpret_cast<const uint8_t*>(name), len)) {
        return MemberOpen::REFUSED;
    }
    const int fd = platform_create_member(name, archive);
    if (fd < 0) {
        return MemberOpen::FAILED;
    }
    file.sink = file_sink(fd, buf, cap);
    return MemberOpen::OPENED;
}

bool member_close(MemberFile& f) {
    const bool flushed = sink_flush(f.sink);
    const bool closed = platform_close(f.sink.fd);
    f.sink.fd = -1;
    return flushed && closed;
}
