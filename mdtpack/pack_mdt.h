// mdtpack's work: new MDT/PAR archives from files, and members coded into
// an archive being written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive_output.h"
#include "archive_target.h"
#include "mdt_layout.h"
#include "pack_inputs.h"
#include "pack_options.h"
#include "pack_status.h"

// The buffers of a run: files are read in pieces of `in_cap` bytes, each
// coded straight into the archive's buffer of `out_cap` bytes (at least
// run_encode_bound(in_cap)).
struct MdtPackBuffers {
    uint8_t* in;
    size_t in_cap;
    uint8_t* out;
    size_t out_cap;
    uint8_t* scratch;  // a second piece, for comparing and copying
    size_t scratch_cap;
};

[[nodiscard]] MdtPackBuffers default_mdt_pack_buffers();

// Whether an existing file reads as a clean MDT archive: at least one
// member, no negative length, no member running past the end, less than a
// header after the last member (the test a rebuild applies to an original).
[[nodiscard]] bool mdt_archive_is_clean(int fd, const FileIdentity& id, int64_t size);

// The rule for mdtpack's ARCHIVE.
[[nodiscard]] TargetRule mdt_target_rule(const PackOptions& o, const InputLook* original);

// Writes one member: `header` as it is but for its lengths, then the
// shortest coding of the input's bytes; the lengths are filled in once the
// bytes are written. A member that would end past 2^31 - 1 is refused.
[[nodiscard]] PackStatus write_mdt_member(ArchiveOutput& out, uint8_t (&header)[MDT_HEADER_SIZE],
                                          const PackInput& input, const MdtPackBuffers& b);

// mdtpack [-v] [-f] ARCHIVE FILE...
[[nodiscard]] PackStatus pack_mdt_archive(const PackOptions& o, const MdtPackBuffers& b);
