// PRS archives written: stored members copied into an archive, new
// archives from files, and (prs_rebuild.cpp) an original rebuilt, for the
// packers' driver.
#pragma once

#include <cstdint>

#include "pack/pack_driver.h"
#include "prs/prs_layout.h"

// What the driver needs of the format.
extern const PackFormat PRS_PACK_FORMAT;

// Writes one data record: the bytes that open it (no unpacker reads them;
// zero in a new archive, the original's in a rebuild), then the input's.
// Every failure is reported.
[[nodiscard]] Status write_prs_record(PackRun& run, const uint8_t (&opening)[PRS_RECORD_OPENING],
                                      const PackInput& input);

// The rebuild's two steps (prs_rebuild.cpp).
[[nodiscard]] bool plan_prs_rebuild(PackRun& run);
[[nodiscard]] Status write_prs_rebuild(PackRun& run);
[[nodiscard]] bool list_prs_original(const PackRun& run, const char* how);
