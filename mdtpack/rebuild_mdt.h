// mdtpack --from ORIGINAL ARCHIVE [DIR]: ORIGINAL rebuilt with each member
// whose file in DIR differs from what mdtunpack writes for it replaced by
// that file; every other byte written as it stands.
#pragma once

#include "pack_mdt.h"

[[nodiscard]] PackStatus rebuild_mdt_archive(const PackOptions& o, const MdtPackBuffers& b);
