// prspack's work: new PRS archives from files, and stored members copied
// into an archive being written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive_output.h"
#include "archive_target.h"
#include "prs_layout.h"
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

// Whether an existing file reads as a clean PRS archive (the checks a
// rebuild applies to its original).
[[nodiscard]] bool prs_archive_is_clean(int fd, const FileIdentity& id, int64_t size);

// The rule for prspack's ARCHIVE.
[[nodiscard]] TargetRule prs_target_rule(const PackOptions& o, const InputLook* original);

// Writes one data record: the bytes that open it (no unpacker reads them;
// zero in a new archive, the original's in a rebuild), then the input's.
[[nodiscard]] PackStatus write_prs_record(ArchiveOutput& out,
                                          const uint8_t (&opening)[PRS_RECORD_SKIP],
                                          const PackInput& input, const PrsPackBuffers& b);

// prspack [-v] [-f] ARCHIVE FILE...
[[nodiscard]] PackStatus pack_prs_archive(const PackOptions& o, const PrsPackBuffers& b);
