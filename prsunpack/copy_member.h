// Copies a stored PRS member from the archive into its file.
#pragma once

#include <cstdint>

#include "archive_reader.h"
#include "member_file.h"

// Copies up to `length` bytes from the archive's current position. Stops
// short, without error, where the input ends or fails: only bytes actually
// read are written. Returns false on a write error (not yet reported).
// Whole stretches of a regular file move by an in-kernel copy; where the
// kernel declines, the bytes go through the buffers instead.
[[nodiscard]] bool copy_member(ArchiveReader& archive, MemberFile& member, int64_t length);
