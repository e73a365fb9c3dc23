#include "mdt_walk.h"

MdtWalkEnd mdt_walk(ArchiveReader& archive, MdtVisitor visit, void* context) {
    MdtMember m{};
    m.offset = 0;
    for (;;) {
        if (reader_read(archive, m.raw, sizeof m.raw) < sizeof m.raw) {
            return {false, m.offset};
        }
        m.header = mdt_parse_header(m.raw);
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
