// The unpackers' work called in this process (unpack_tests only, which
// links it): for tiny buffers, and for runs many times over.
#pragma once

#include "io/io_buffers.h"
#include "mdtunpack/unpack_mdt.h"
#include "prsunpack/unpack_prs.h"
#include "tests/program_table.h"

inline int unpack_in_process(TestFormat format, const char* path,
                             const IoBuffers& io = default_io_buffers()) {
    return format == TestFormat::MDT ? unpack_mdt_archive(path, io) : unpack_prs_archive(path, io);
}
