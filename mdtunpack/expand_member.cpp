/*
 * Drives the run decoder between two buffers, refilling the archive's when it is empty and
 * flushing the member's when it is full.
 */
#include "expand_member.h"

#include "run_decoder.h"

bool expand_member(ArchiveReader& archive, MemberFile& member, int32_t packed, int32_t unpacked) {
    RunDecoder d = run_decoder_start(packed, unpacked);
    while (!run_decoder_done(d)) {
        // A run still owed only needs output room; anything else needs input.
        if (d.run_left == 0 && reader_fill(archive) == 0) {
            break;
        }
        if (member.len == member.cap && !member_flush(member)) {
            return false;
        }
        const RunStep s = run_decoder_step(d, reader_data(archive), reader_available(archive),
                                           member.buf + member.len, member.cap - member.len);
        reader_consume(archive, s.consumed);
        member.len += s.produced;
    }
    // Reached also when input ends early; the last decoded bytes may still be in member.buf, not
    // flushed here.
    return true;
}
