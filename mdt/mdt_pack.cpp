/*
 * Codes a member piece by piece, the encoder carrying an open run from one call to the next until
 * finishing places it.
 */
#include "mdt/mdt_pack.h"

void mdt_new_member_header(uint8_t (&header)[MDT_HEADER_SIZE], const uint8_t* name, size_t len) {
    mdt_format_header(header, name, len, 0, 0);
}

void mdt_member_begin(MdtMemberCoding& c, uint8_t (&header)[MDT_HEADER_SIZE]) {
    c = MdtMemberCoding{};
    mdt_store_lengths(header, 0, 0);
}

size_t mdt_code_piece(MdtMemberCoding& c, const uint8_t* data, size_t n, uint8_t* room) {
    const size_t coded = run_encode(c.encoder, data, n, room);
    c.packed += static_cast<int64_t>(coded);
    return coded;
}

size_t mdt_code_finish(MdtMemberCoding& c, uint8_t (&tail)[2]) {
    return run_encode_finish(c.encoder, tail);
}

void mdt_member_end(const MdtMemberCoding& c, uint8_t (&header)[MDT_HEADER_SIZE],
                    int64_t unpacked) {
    // Narrowed to 32 bits: the caller must keep both totals within INT32_MAX and have added the
    // tail's bytes to `packed`.
    mdt_store_lengths(header, static_cast<int32_t>(c.packed), static_cast<int32_t>(unpacked));
}
