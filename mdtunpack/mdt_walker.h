// The walk over an MDT/PAR archive: headerless, a 32-byte member header in
// front of each member's packed bytes, members one after another from offset 0.
#pragma once

#include "exit_status.h"
#include "io_buffers.h"
#include "mdt_layout.h"


// Extracts every member into the current directory, printing a listing line
// for each. Returns STATUS_INPUT_ERROR if the archive cannot be opened,
// STATUS_WRITE_ERROR if a member file cannot be created, written or closed.
[[nodiscard]] ExitStatus unpack_mdt_archive(const char* path);
[[nodiscard]] ExitStatus unpack_mdt_archive(const char* path, const IoBuffers& io);
