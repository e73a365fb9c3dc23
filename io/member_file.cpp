/*
 * Carries a member's bytes from a buffered sink into a file, in two ways. MemberFile creates the
 * file under its name at once, and member_close flushes and closes it. NewMemberFile is opened in
 * a folder, filled through its sink, flushed by new_member_flush and only then named by
 * new_member_publish, which does not flush: bytes still buffered at that point would be missing
 * from the file.
 */
#include "io/member_file.h"

#include <cerrno>
#include <cstring>

#include "io/member_name.h"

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
        // EEXIST means KEPT only where keeping was asked for; without keep_existing the same errno
        // is a plain failure.
        return target.keep_existing && errno == EEXIST ? MemberOpen::KEPT : MemberOpen::FAILED;
    }
    file.sink = file_sink(fd, buf, cap);
    return MemberOpen::OPENED;
}

bool member_close(MemberFile& f) {
    // Two statements, not one && chain: the descriptor must be closed even when the flush fails.
    const bool flushed = sink_flush(f.sink);
    const bool closed = platform_close(f.sink.fd);
    // Keeps the destructor from closing the same descriptor number a second time.
    f.sink.fd = -1;
    return flushed && closed;
}

NewMemberFile::~NewMemberFile() {
    platform_discard_output(out);
}

MemberOpen open_new_member_file(const FolderHandle& folder, const char* name,
                                const MemberTarget& target, const FileIdentity& archive,
                                uint8_t* buf, size_t cap, NewMemberFile& file) {
    if (!member_name_allowed(name)) {
        return MemberOpen::REFUSED;
    }
    // A copy, since publishing needs the name again, when the caller's pointer may be gone.
    file.file_name = target.file_name != nullptr ? target.file_name : name;
    file.keep_existing = target.keep_existing;
    file.archive = archive;
    if (!platform_create_member_at(folder, file.file_name.c_str(), archive, target.keep_existing,
                                   file.out)) {
        return target.keep_existing && errno == EEXIST ? MemberOpen::KEPT : MemberOpen::FAILED;
    }
    file.sink = file_sink(file.out.fd, buf, cap);
    return MemberOpen::OPENED;
}

bool new_member_flush(NewMemberFile& file) {
    return sink_flush(file.sink);
}

MemberOpen new_member_publish(NewMemberFile& file) {
    file.sink.fd = -1;  // the output owns the descriptor
    if (platform_publish_member(file.out, file.file_name.c_str(), file.archive,
                                file.keep_existing)) {
        return MemberOpen::OPENED;
    }
    return file.keep_existing && errno == EEXIST ? MemberOpen::KEPT : MemberOpen::FAILED;
}
