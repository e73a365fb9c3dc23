// One run of a packer, new archive or rebuild, as the driver and the
// formats' entries (pack_formats.cpp) share it. Everything a run uses is
// its own: two runs in one process never meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/archive_output.h"
#include "io/io_buffers.h"
#include "io/rebuild_step.h"
#include "io/status.h"
#include "mdt/mdt_rebuild.h"
#include "pack/archive_target.h"
#include "pack/original.h"
#include "pack/pack_format.h"
#include "pack/pack_options.h"
#include "pack/rebuild_folder.h"
#include "prs/prs_rebuild.h"
#include "system/no_copy.h"

// The run's buffers: pieces of the files and of an original are read into
// `in`, the archive is written through `out` (which also reads an original
// while nothing is written yet), and `scratch` holds a second piece, for
// comparing and for walking an original. Left uninitialised: a run touches
// only the parts it uses.
struct PackMemory {
    alignas(64) uint8_t in[PACK_INPUT_SIZE];
    alignas(64) uint8_t out[IO_OUTPUT_SIZE];
    alignas(64) uint8_t scratch[PACK_SCRATCH_SIZE];
};

// The plan of the run's format.
struct RebuildPlan {
    MdtRebuildPlan mdt;
    PrsRebuildPlan prs;
};

struct PackRun : NoCopy {
    PackRun(const PackOptions& o, const PackFormat& f);

    const PackOptions& options;
    const PackFormat& format;
    std::unique_ptr<PackMemory> memory;
    PackBuffers buffers{};
    ArchiveTarget target;
    ArchiveOutput out;
    // A rebuild's: the original, the folder (each name's file and whether
    // it replaces its members), the format's plan, the names it replaces,
    // and whether the new archive is the original byte for byte (then
    // copied whole).
    Original original;
    RebuildFolder folder;
    RebuildPlan plan{};
    RebuildChoices choices;
    bool as_it_stands = false;
    bool progress_shown = false;  // between the progress line's begin and end
    int64_t done = 0;             // its bytes so far
};

// Tells a write failure of the archive: STATUS_WRITE_FAILED.
[[nodiscard]] Status output_failed(const PackRun& run);
