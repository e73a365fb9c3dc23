/*
 * Pumps a member from the reader's buffer through a run decoder straight into the sink's free
 * space, with no buffer between.
 */
#include "mdt_member_read.h"

#include "run_decoder.h"

bool mdt_read_member(ArchiveReader& archive, const MdtHeader& header, ByteSink& sink) {
    RunDecoder d = run_decoder_start(header.packed, header.unpacked);
    while (!run_decoder_done(d)) {
        // A run still owed only needs output room; anything else needs input.
        if (!run_decoder_owes_run(d) && reader_fill(archive) == 0) {
            break;
        }
        // A full sink would give the step no output room, and the loop could spin without
        // progress.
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
