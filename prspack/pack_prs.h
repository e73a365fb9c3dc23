// prspack's work: new PRS archives from files, and stored members copied
// into an archive being written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive_output.h"
#include "pack_inputs.h"
#include "pack_options.h"
#include "pack_status.h"

struct PrsPackBuffers {
    uint8_t* in;   // pieces of files and of the original
    size_t in_cap;
    uint8_t* out;  // the archive's buffer
    size_t out_cap;
    uint8_t* scratch;  // a second piece, for comparing
    size_t scratch_cap;
};

[[nodiscard]] PrsPackBuffers default_prs_pack_buffers();

// Writes one data record: three zero bytes, then the input's bytes.
[[nodiscard]] PackStatus write_prs_record(ArchiveOutput& out, const PackInput& input,
                                          const PrsPackBuffers& b);

// prspack [-v] ARCHIVE FILE...
[[nodiscard]] PackStatus pack_prs_archive(const PackOptions& o, const PrsPackBuffers& b);
