// MDT/PAR members coded for the packers, over byte buffers alone: a new
// member's header, the shortest coding of its bytes piece by piece, and
// its lengths patched in once they are known. The packers' driver reads
// the files and writes the archive; nothing here touches a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mdt/mdt_layout.h"
#include "mdt/run_encoder.h"

// Files are coded in pieces of this size at most.
inline constexpr size_t MDT_CODING_PIECE = size_t{256} * 1024;

// Room the coding of `n` bytes may take.
[[nodiscard]] constexpr size_t mdt_code_bound(size_t n) {
    return run_encode_bound(n);
}

struct MdtMemberCoding {
    RunEncoder encoder;
    int64_t packed = 0;  // coded bytes placed so far
};

// A new member's header for `name`; its lengths zero until known.
void mdt_new_member_header(uint8_t (&header)[MDT_HEADER_SIZE], const uint8_t* name, size_t len);

// A member begun over `header` (a new one, or an original's, whose bytes
// no program reads stay): its lengths zero until known.
void mdt_member_begin(MdtMemberCoding& c, uint8_t (&header)[MDT_HEADER_SIZE]);

// Codes `n` bytes into `room` (mdt_code_bound(n) of it); the bytes placed.
[[nodiscard]] size_t mdt_code_piece(MdtMemberCoding& c, const uint8_t* data, size_t n,
                                    uint8_t* room);

// The open run, if any, into `tail`; the bytes placed, not yet counted in
// `packed` (the caller first asks whether they fit).
[[nodiscard]] size_t mdt_code_finish(MdtMemberCoding& c, uint8_t (&tail)[2]);

// The lengths of the member as coded, into its header.
void mdt_member_end(const MdtMemberCoding& c, uint8_t (&header)[MDT_HEADER_SIZE],
                    int64_t unpacked);
