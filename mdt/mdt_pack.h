// MDT/PAR archives written: members coded into an archive, new archives
// from files, and (mdt_rebuild.cpp) an original rebuilt, for the packers'
// driver.
#pragma once

#include <cstdint>

#include "mdt/mdt_layout.h"
#include "pack/pack_driver.h"

// What the driver needs of the format.
extern const PackFormat MDT_PACK_FORMAT;

// Writes one member: `header` as it is but for its lengths, then the
// shortest coding of the input's bytes; the lengths are filled in once the
// bytes are written. A member that would end past 2^31 - 1 is refused.
// Every failure is reported.
[[nodiscard]] Status write_mdt_member(PackRun& run, uint8_t (&header)[MDT_HEADER_SIZE],
                                      const PackInput& input);

// The rebuild's two steps (mdt_rebuild.cpp).
[[nodiscard]] bool plan_mdt_rebuild(PackRun& run);
[[nodiscard]] Status write_mdt_rebuild(PackRun& run);
[[nodiscard]] bool list_mdt_original(const PackRun& run, const char* how);
