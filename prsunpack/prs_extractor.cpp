#include "prs_extractor.h"

#include <cstdint>
#include <cstdio>

#include "archive_reader.h"
#include "copy_member.h"
#include "member_file.h"
#include "messages.h"
#include "prs_walk.h"

namespace {

struct Record {
    ArchiveReader* archive;
    const PrsMember* member;
};

// Copies the member's data record into its file. A data position that is
// negative, beyond 32 bits, or that a pipe has already passed gives no
// bytes: the file stays empty.
bool copy_record(void* context, MemberFile& file) {
    const auto& r = *static_cast<const Record*>(context);
    const int64_t data = r.member->record + PRS_RECORD_SKIP;
    if (r.member->length <= 0 || data < 0 || data > INT32_MAX || !reader_seek(*r.archive, data)) {
        return true;  // nothing to copy
    }
    return copy_member(*r.archive, file, r.member->length);
}

ExitStatus extract_member(ArchiveReader& archive, const PrsMember& e, const IoBuffers& io) {
    Record r{&archive, &e};
    return extract_member_file(e.name, archive.identity, io.out, io.out_cap, copy_record, &r);
}

ExitStatus extract_members(ArchiveReader& archive, const PrsDirectory& d, const IoBuffers& io) {
    PrsCursor c = prs_first_member(d);
    PrsMember m{};
    while (prs_next_member(d, c, m)) {
        std::printf(FMT_PRS_MEMBER, m.name, m.length,
                    static_cast<unsigned>(static_cast<uint32_t>(m.record)));
        const ExitStatus status = extract_member(archive, m, io);
        if (status != STATUS_OK) {
            return status;
        }
    }
    return STATUS_OK;
}

}  // namespace

ExitStatus unpack_prs_archive(const char* path, const IoBuffers& io) {
    ArchiveReader archive;
    // Data records come in order; one that a pipe has passed is out of reach.
    if (!reader_open(archive, path, io.in, io.in_cap, 0)) {
        emit_message(MSG_CANNOT_OPEN);
        return STATUS_INPUT_ERROR;
    }
    PrsDirectory d;
    if (!prs_read_header(archive, d)) {
        reader_close(archive);
        emit_message(MSG_UNSUPPORTED_FORMAT);
        return STATUS_INPUT_ERROR;
    }
    std::printf(FMT_PRS_COUNT, static_cast<int>(d.count));
    if (!prs_read_entries(archive, d)) {
        reader_close(archive);
        emit_message(MSG_OUT_OF_MEMORY);
        return STATUS_INPUT_ERROR;
    }
    const ExitStatus status = extract_members(archive, d, io);
    prs_free_directory(d);
    reader_close(archive);
    return status;
}

ExitStatus unpack_prs_archive(const char* path) {
    return unpack_prs_archive(path, default_io_buffers());
}
