#include "mdt/mdt_reader.h"

#include <cstring>

#include "mdt/run_decoder.h"

MdtCursor mdt_cursor(ArchiveReader& archive) {
    MdtCursor c;
    c.archive = &archive;
    c.next = reader_position(archive);
    return c;
}

bool mdt_next_member(MdtCursor& c, MdtMember& m) {
    if (c.ended) {
        return false;
    }
    ArchiveReader& archive = *c.archive;
    if (c.next != reader_position(archive) && !reader_seek(archive, c.next)) {
        c.ended = true;
        return false;
    }
    m.offset = c.next;
    // A header wholly in the buffer is taken with a copy of fixed size, its
    // fields from the buffer rather than from the copy just stored (archives
    // of many small members spend their time here).
    if (reader_available(archive) >= sizeof m.raw) {
        const uint8_t* raw = reader_data(archive);
        std::memcpy(m.raw, raw, sizeof m.raw);
        mdt_parse_header(raw, m.header);
        reader_consume(archive, sizeof m.raw);
    } else if (reader_read(archive, m.raw, sizeof m.raw) == sizeof m.raw) {
        mdt_parse_header(m.raw, m.header);
    } else {
        c.ended = true;
        c.end = m.offset;
        return false;
    }
    const int64_t next = m.offset + MDT_HEADER_SIZE + m.header.packed;
    if (m.header.packed < 0 || next > INT32_MAX) {
        c.ended = true;  // handed out, but nothing lies beyond it
        c.stopped = m.header.packed >= 0;
        c.stopped_end = next;
        c.end = m.offset + MDT_HEADER_SIZE;
    } else {
        c.next = next;
        c.end = next;  // where the walk stops if repositioning there fails
    }
    return true;
}

bool mdt_read_member(ArchiveReader& archive, const MdtHeader& header, ByteSink& sink) {
    RunDecoder d = run_decoder_start(header.packed, header.unpacked);
    while (!run_decoder_done(d)) {
        // A run still owed only needs output room; anything else needs input.
        if (!run_decoder_owes_run(d) && reader_fill(archive) == 0) {
            break;
        }
        if (sink.len == sink.cap && !sink_flush(sink)) {
            return false;
        }
        const RunStep s = run_decoder_step(d, reader_data(archive), reader_available(archive),
                                           sink.buf + sink.len, sink.cap - sink.len);
        reader_consume(archive, s.consumed);
        sink_advance(sink, s.produced);
    }
    return true;
}
