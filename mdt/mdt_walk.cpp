#include "mdt_walk.h"

#include <cstring>

MdtWalkEnd mdt_walk(ArchiveReader& archive, MdtVisitor visit, void* context) {
    MdtMember m{};
    m.offset = 0;
    for (;;) {
        // A header wholly in the buffer is taken with a copy of fixed size,
        // its fields from the buffer rather than from the copy just stored
        // (archives of many small members spend their time here).
        if (reader_available(archive) >= sizeof m.raw) {
            const uint8_t* raw = reader_data(archive);
            std::memcpy(m.raw, raw, sizeof m.raw);
            mdt_parse_header(raw, m.header);
            reader_consume(archive, sizeof m.raw);
        } else if (reader_read(archive, m.raw, sizeof m.raw) == sizeof m.raw) {
            mdt_parse_header(m.raw, m.header);
        } else {
            return {false, m.offset};
        }
        if (!visit(context, archive, m)) {
            return {true, m.offset};
        }
        const int64_t next = m.offset + MDT_HEADER_SIZE + m.header.packed;
        if (m.header.packed < 0 || next > INT32_MAX || !reader_seek(archive, next)) {
            return {false, next};
        }
        m.offset = next;
    }
}

MdtFault mdt_member_fault(const MdtMember& m, int64_t archive_size) {
    if (m.header.packed < 0 || m.header.unpacked < 0) {
        return MdtFault::NEGATIVE_LENGTH;
    }
    if (m.offset + MDT_HEADER_SIZE + m.header.packed > archive_size) {
        return MdtFault::PAST_END;
    }
    return MdtFault::NONE;
}
