// What both packers' fuzz targets share: the input as an original archive,
// unpacked by the real unpacker, perhaps one file edited, rebuilt by the
// real packer, and the result checked against what the rule says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "io/io_buffers.h"
#include "pack/pack_options.h"

using UnpackFn = int (*)(const char* archive, const IoBuffers& io);
using RebuildFn = int (*)(const PackOptions& o);

// Aborts (a finding) unless the rebuild of the input either is refused
// (status 1, nothing written) or gives an archive that is the original byte
// for byte when nothing was edited, and otherwise one that unpacks to the
// edited folder exactly.
void fuzz_rebuild(const uint8_t* data, size_t size, UnpackFn unpack, RebuildFn rebuild);
