#include "mdt_walker.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archive_reader.h"
#include "expand_member.h"
#include "member_file.h"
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

}  // namespace

ExitStatus unpack_mdt_archive(const char* path, const IoBuffers& io) {
    ArchiveReader archive;
    // One step back of one byte: a marker that is a member's last packed
    // byte has taken the next header's first byte as its count.
    if (!reader_open(archive, path, io.in, io.in_cap, 1)) {
        emit_message(MSG_CANNOT_OPEN);
        return STATUS_INPUT_ERROR;
    }
    ExitStatus status = STATUS_OK;
    int64_t offset = 0;
    for (;;) {
        uint8_t raw[MDT_HEADER_SIZE];
        if (reader_read(archive, raw, sizeof raw) < sizeof raw) {
            break;
        }
        const MdtHeader h = mdt_parse_header(raw);
        std::printf(FMT_MDT_MEMBER, h.name, h.packed, h.unpacked);
        status = extract_member(archive, h, io);
        if (status != STATUS_OK) {
            break;
        }
        // A negative packed length would lead back into the members already
        // read (a file could go there, a pipe could not), and offsets are
        // 32-bit: either ends the walk, as a failed repositioning does.
        const int64_t next = offset + MDT_HEADER_SIZE + h.packed;
        if (h.packed < 0 || next > INT32_MAX || !reader_seek(archive, next)) {
            break;
        }
        offset = next;
    }
    reader_close(archive);
    return status;
}

ExitStatus unpack_mdt_archive(const char* path) {
    return unpack_mdt_archive(path, default_io_buffers());
}
