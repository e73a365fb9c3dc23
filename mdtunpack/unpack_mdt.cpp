#include "mdtunpack/unpack_mdt.h"

#include <cstdio>

#include "console/unpack_messages.h"
#include "io/archive_reader.h"
#include "io/member_file.h"
#include "mdt/mdt_reader.h"

// The listing line of a member, on standard output before its file is made.
static constexpr char FMT_MDT_MEMBER[] = "%-12s %8d %8d \n";

Status unpack_mdt_archive(const char* path, const IoBuffers& io) {
    ArchiveReader archive;
    if (!reader_open(archive, path, io.in, io.in_cap, StepBack::ONE_BYTE)) {
        emit_message(MSG_CANNOT_OPEN);
        return STATUS_REFUSED;
    }
    MdtCursor c = mdt_cursor(archive);
    MdtMember m;
    while (mdt_next_member(c, m)) {
        std::printf(FMT_MDT_MEMBER, m.header.name, m.header.packed, m.header.unpacked);
        // A member whose name is refused is passed over: the cursor moves
        // past its packed bytes.
        if (!write_member_file(m.header.name, archive.identity, io.out, io.out_cap,
                               [&](ByteSink& file) {
                                   return mdt_read_member(archive, m.header, file);
                               })) {
            emit_message(MSG_WRITE_FAILED);
            return STATUS_WRITE_FAILED;
        }
    }
    return STATUS_OK;
}

Status unpack_mdt_archive(const char* path) {
    return unpack_mdt_archive(path, default_io_buffers());
}
