#include "prs_extractor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive_reader.h"
#include "byte_order.h"
#include "copy_member.h"
#include "entry_name.h"
#include "member_file.h"
#include "messages.h"

namespace {

struct PrsEntry {
    char name[PRS_NAME_BUFFER];
    int32_t length;
};

PrsEntry parse_entry(const uint8_t* raw) {
    PrsEntry e{};
    build_entry_name(raw, e.name);
    e.length = load_le32(raw + PRS_LENGTH_OFFSET);
    return e;
}

// Copies one member's data record at `record` into its file. Every way a
// member file can fail (not created, a write, the close) is reported here,
// once.
ExitStatus extract_member(ArchiveReader& archive, const PrsEntry& e, int64_t record,
                          const IoBuffers& io) {
    MemberFile file;
    switch (open_member_file(e.name, archive.identity, io.out, io.out_cap, file)) {
    case MemberOpen::REFUSED:
        return STATUS_OK;
    case MemberOpen::FAILED:
        break;
    case MemberOpen::OPENED: {
        // A data position that is negative, beyond 32 bits, or that a pipe
        // has already passed gives no bytes: the file stays empty.
        const int64_t data = record + PRS_RECORD_SKIP;
        if (e.length > 0 && data >= 0 && data <= INT32_MAX && reader_seek(archive, data) &&
            !copy_member(archive, file, e.length)) {
            member_abandon(file);
            break;
        }
        if (!member_close(file)) {
            break;
        }
        return STATUS_OK;
    }
    }
    emit_message(MSG_WRITE_FAILED);
    return STATUS_WRITE_ERROR;
}

ExitStatus extract_members(ArchiveReader& archive, const uint8_t* directory, uint32_t count,
                           int64_t data_offset, const IoBuffers& io) {
    int64_t record = data_offset;  // 64 bits: 3 + length may carry it past 32
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* raw = directory + static_cast<size_t>(i) * PRS_ENTRY_SIZE;
        if (std::memcmp(raw, PRS_MEMBER_TAG, sizeof PRS_MEMBER_TAG) != 0) {
            continue;  // no data record: the running offset stays
        }
        const PrsEntry e = parse_entry(raw);
        std::printf(FMT_PRS_MEMBER, e.name, e.length,
                    static_cast<unsigned>(static_cast<uint32_t>(record)));
        const ExitStatus status = extract_member(archive, e, record, io);
        if (status != STATUS_OK) {
            return status;
        }
        record += PRS_RECORD_SKIP + static_cast<int64_t>(e.length);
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
    uint8_t header[PRS_HEADER_SIZE] = {};
    const size_t got = reader_read(archive, header, sizeof header);
    if (got < static_cast<size_t>(PRS_HEADER_MIN) ||
        std::memcmp(header, PRS_ARCHIVE_TAG, sizeof PRS_ARCHIVE_TAG) != 0) {
        reader_close(archive);
        emit_message(MSG_UNSUPPORTED_FORMAT);
        return STATUS_INPUT_ERROR;
    }
    const uint32_t count = load_le16(header + PRS_COUNT_OFFSET);
    const uint32_t data_offset = load_le16(header + PRS_DATA_OFFSET_OFFSET);
    std::printf(FMT_PRS_COUNT, static_cast<int>(count));

    const size_t directory_size = static_cast<size_t>(count) * PRS_ENTRY_SIZE;
    uint8_t* directory = nullptr;
    if (count > 0) {
        directory = static_cast<uint8_t*>(std::calloc(count, PRS_ENTRY_SIZE));
        if (directory == nullptr) {
            reader_close(archive);
            emit_message(MSG_OUT_OF_MEMORY);
            return STATUS_INPUT_ERROR;
        }
        // A short directory is no error: the bytes not read stay zero, and an
        // entry whose tag was not read is skipped.
        (void)reader_read(archive, directory, directory_size);
    }
    const ExitStatus status = extract_members(archive, directory, count, data_offset, io);
    std::free(directory);
    reader_close(archive);
    return status;
}

ExitStatus unpack_prs_archive(const char* path) {
    return unpack_prs_archive(path, default_io_buffers());
}
