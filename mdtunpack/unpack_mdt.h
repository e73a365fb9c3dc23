// mdtunpack's work: every member of an MDT/PAR archive into a file of its
// name in the current directory, with a listing line for each.
#pragma once

#include "exit_status.h"
#include "io_buffers.h"
#include "mdt_layout.h"


// Extracts every member into the current directory, printing a listing line
// for each. Returns STATUS_INPUT_ERROR if the archive cannot be opened,
// STATUS_WRITE_ERROR if a member file cannot be created, written or closed.
[[nodiscard]] ExitStatus unpack_mdt_archive(const char* path);
[[nodiscard]] ExitStatus unpack_mdt_archive(const char* path, const IoBuffers& io);
