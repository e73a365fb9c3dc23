// A member's data as the unpacker writes it: its stored bytes copied from
// the archive into a sink the caller chooses (its member file, a
// comparison with a file, a count). Unpacking, a rebuild's comparison and a
// test that writes nothing all read a member through here.
#pragma once

#include "archive_reader.h"
#include "byte_sink.h"
#include "prs_cursor.h"

// Copies the member's bytes from its data record. A data position that is
// negative, past INT32_MAX, or that a pipe has already passed gives no
// bytes; so does a length that is not positive. Stops short, without error,
// where the input ends or fails: only bytes actually read are given. The
// last bytes may stay in the sink's buffer: the caller flushes it. Where the
// sink is a file, whole stretches of a regular file move by an in-kernel
// copy; where the kernel declines, the bytes go through the buffers. False
// if the sink stopped the reading (a write error, not yet reported, or a
// comparison that has its answer).
[[nodiscard]] bool prs_read_member(ArchiveReader& archive, const PrsMember& m, ByteSink& sink);
