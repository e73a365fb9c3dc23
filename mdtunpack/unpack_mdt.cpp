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

struct Unpack {
    const IoBuffers* io;
    ExitStatus status;
    ArchiveReader* archive;  // the member being unpacked
    const MdtHeader* header;
};

// Decodes the member into its file. A member whose name is refused is
// skipped: the walk passes over its packed bytes.
bool decode_member(void* context, MemberFile& file) {
    const auto& u = *static_cast<const Unpack*>(context);
    return expand_member(*u.archive, file, u.header->packed, u.header->unpacked);
}

bool unpack_member(void* context, ArchiveReader& archive, const MdtMember& m) {
    auto& u = *static_cast<Unpack*>(context);
    std::printf(FMT_MDT_MEMBER, m.header.name, m.header.packed, m.header.unpacked);
    u.archive = &archive;
    u.header = &m.header;
    u.status = extract_member_file(m.header.name, archive.identity, u.io->out, u.io->out_cap,
                                   decode_member, &u);
    return u.status == STATUS_OK;
}

}  // namespace

ExitStatus unpack_mdt_archive(const char* path, const IoBuffers& io) {
    ArchiveReader archive;
    if (!reader_open(archive, path, io.in, io.in_cap, 1)) {
        emit_message(MSG_CANNOT_OPEN);
        return STATUS_INPUT_ERROR;
    }
    Unpack u{&io, STATUS_OK, nullptr, nullptr};
    (void)mdt_walk(archive, unpack_member, &u);
    reader_close(archive);
    return u.status;
}

ExitStatus unpack_mdt_archive(const char* path) {
    return unpack_mdt_archive(path, default_io_buffers());
}
