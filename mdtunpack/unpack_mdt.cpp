#include "unpack_mdt.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archive_reader.h"
#include "expand_member.h"
#include "member_file.h"
#include "mdt_walk.h"
#include "messages.h"

namespace {

// Decodes one member into its file. Every way a member file can fail (not
// created, a write, the close) is reported here, once.
ExitStatus extract_member(ArchiveReader& archive, const MdtHeader& h, const IoBuffers& io) {
    MemberFile file;
    switch (open_member_file(h.name, archive.identity, io.out, io.out_cap, file)) {
    case MemberOpen::REFUSED:
        return STATUS_OK;  // skipped; its packed bytes are passed over
    case MemberOpen::FAILED:
        break;
    case MemberOpen::OPENED:
        if (!expand_member(archive, file, h.packed, h.unpacked)) {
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

struct Unpack {
    const IoBuffers* io;
    ExitStatus status;
};

bool unpack_member(void* context, ArchiveReader& archive, const MdtMember& m) {
    auto& u = *static_cast<Unpack*>(context);
    std::printf(FMT_MDT_MEMBER, m.header.name, m.header.packed, m.header.unpacked);
    u.status = extract_member(archive, m.header, *u.io);
    return u.status == STATUS_OK;
}

}  // namespace

ExitStatus unpack_mdt_archive(const char* path, const IoBuffers& io) {
    ArchiveReader archive;
    if (!reader_open(archive, path, io.in, io.in_cap, 1)) {
        emit_message(MSG_CANNOT_OPEN);
        return STATUS_INPUT_ERROR;
    }
    Unpack u{&io, STATUS_OK};
    (void)mdt_walk(archive, unpack_member, &u);
    reader_close(archive);
    return u.status;
}

ExitStatus unpack_mdt_archive(const char* path) {
    return unpack_mdt_archive(path, default_io_buffers());
}
