// prspack --from ORIGINAL ARCHIVE [DIR]: ORIGINAL rebuilt with each member
// whose file in DIR differs from what prsunpack writes for it replaced by
// that file; every other byte written as it stands.
#pragma once

#include "pack_prs.h"

[[nodiscard]] PackStatus rebuild_prs_archive(const PackOptions& o, const PrsPackBuffers& b);
