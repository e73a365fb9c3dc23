// The two formats as the packers' driver takes them.
#pragma once

#include "archive/archive_model.h"
#include "pack/pack_format.h"

extern const PackFormat MDT_PACK_FORMAT;
extern const PackFormat PRS_PACK_FORMAT;

// MDT_PACK_FORMAT or PRS_PACK_FORMAT; MDT for any other.
[[nodiscard]] const PackFormat& pack_format_of(ArchiveFormat format);
