// The packers' one driver: a new archive from files and a rebuild of an
// original, each written once for both formats. A format gives its member
// coding and its plan (PackFormat, pack_formats.h); the driver takes the
// inputs, the target and the folder, refuses what must be refused, carries
// out every step of a rebuild's plan, and ends every run alike: the
// archive committed or discarded, the -v listing checked, the notices
// told. Nothing is printed: every refusal, notice and -v line is an event
// for the options' notify callback.
#pragma once

#include "io/status.h"
#include "pack/pack_format.h"
#include "pack/pack_options.h"

// mdtpack/prspack ARCHIVE FILE...
[[nodiscard]] Status create_archive(const PackOptions& o, const PackFormat& format);

// mdtpack/prspack --from ORIGINAL ARCHIVE [DIR]
[[nodiscard]] Status rebuild_archive(const PackOptions& o, const PackFormat& format);
