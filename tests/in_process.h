// The unpackers' work called in this process (unpack_tests only, which
// links it): for tiny buffers, and for runs many times over.
#pragma once

#include "io_buffers.h"
#include "program_table.h"
#include "unpack_mdt.h"
#include "unpack_prs.h"

inline int unpack_in_process(TestFormat format, const char* path,
                             const IoBuffers& io = default_io_buffers()) {
    return format == TestFormat::MDT ? unpack_mdt_archive(path, io) : unpack_prs_archive(path, io);
}
