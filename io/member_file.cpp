#include "member_file.h"

#include <cerrno>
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
    return open_member_file(name, MemberTarget{}, archive, buf, cap, file);
}

MemberOpen open_member_file(const char* name, const MemberTarget& target,
                            const FileIdentity& archive, uint8_t* buf, size_t cap,
                            MemberFile& file) {
    if (!member_name_allowed(name)) {
        return MemberOpen::REFUSED;
    }
    const char* file_name = target.file_name != nullptr ? target.file_name : name;
    const int fd = platform_create_member(file_name, archive, target.keep_existing);
    if (fd < 0) {
        return target.keep_existing && errno == EEXIST ? MemberOpen::KEPT : MemberOpen::FAILED;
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
