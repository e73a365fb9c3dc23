#include "prsunpack/unpack_prs.h"

#include <cstdint>
#include <cstdio>

#include "console/unpack_messages.h"
#include "io/archive_reader.h"
#include "io/member_file.h"
#include "prs/prs_reader.h"

// The listing lines: the entry count once the header is read, then one per
// member before its file is made.
static constexpr char FMT_PRS_COUNT[] = "FILES:%d\n";
static constexpr char FMT_PRS_MEMBER[] = "%-12s %8d offset=%08x\n";

Status unpack_prs_archive(const char* path, const IoBuffers& io) {
    ArchiveReader archive;
    // Data records come in order; one that a pipe has passed is out of reach.
    if (!reader_open(archive, path, io.in, io.in_cap, StepBack::NONE)) {
        emit_message(MSG_CANNOT_OPEN);
        return STATUS_REFUSED;
    }
    PrsDirectory d;
    if (!prs_read_header(archive, d)) {
        emit_message(MSG_UNSUPPORTED_FORMAT);
        return STATUS_REFUSED;
    }
    std::printf(FMT_PRS_COUNT, static_cast<int>(d.count));
    if (!prs_read_entries(archive, d)) {
        emit_message(MSG_OUT_OF_MEMORY);
        return STATUS_REFUSED;
    }
    PrsCursor c = prs_cursor(d);
    PrsMember m{};
    while (prs_next_member(c, m)) {
        // The offset shown is the record's low 32 bits, as the field holds it.
        std::printf(FMT_PRS_MEMBER, m.name, m.length,
                    static_cast<unsigned>(static_cast<uint32_t>(m.record)));
        if (!write_member_file(m.name, archive.identity, io.out, io.out_cap,
                               [&](ByteSink& file) { return prs_read_member(archive, m, file); })) {
            emit_message(MSG_WRITE_FAILED);
            return STATUS_WRITE_FAILED;
        }
    }
    return STATUS_OK;
}

Status unpack_prs_archive(const char* path) {
    return unpack_prs_archive(path, default_io_buffers());
}
