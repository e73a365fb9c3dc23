// mdtunpack's work: every member of an MDT/PAR archive into a file of its
// name in the current directory, with a listing line for each.
#pragma once

#include "io/io_buffers.h"
#include "io/status.h"

// Extracts every member into the current directory, printing a listing line
// for each. Returns STATUS_REFUSED if the archive cannot be opened,
// STATUS_WRITE_FAILED if a member file cannot be created, written or closed.
[[nodiscard]] Status unpack_mdt_archive(const char* path);
[[nodiscard]] Status unpack_mdt_archive(const char* path, const IoBuffers& io);
