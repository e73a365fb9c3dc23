// The PRS archive: a 16-byte header tagged "pra", a directory of 32-byte
// entries, members tagged "prf" with stored data records one after another.
#pragma once

#include "exit_status.h"
#include "io_buffers.h"
#include "prs_layout.h"


// Extracts every tagged member into the current directory, printing the
// entry count and a listing line for each member.
[[nodiscard]] ExitStatus unpack_prs_archive(const char* path);
[[nodiscard]] ExitStatus unpack_prs_archive(const char* path, const IoBuffers& io);
