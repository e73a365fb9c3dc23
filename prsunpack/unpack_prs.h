// prsunpack's work: every tagged member of a PRS archive into a file of its
// name in the current directory, with the entry count and a listing line
// for each member.
#pragma once

#include "io/io_buffers.h"
#include "io/status.h"

// Returns STATUS_REFUSED if the archive cannot be opened, is not tagged
// "pra" or its directory finds no memory; STATUS_WRITE_FAILED if a member
// file cannot be created, written or closed.
[[nodiscard]] Status unpack_prs_archive(const char* path);
[[nodiscard]] Status unpack_prs_archive(const char* path, const IoBuffers& io);
