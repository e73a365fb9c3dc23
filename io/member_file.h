// Member files: created by the name rule, written through one buffer whose
// every flush is checked, closed with the result of the final flush and
// close. Each failed system write is seen at once, so a lost write is never
// reported as success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_sink.h"
#include "platform.h"

// An open member file; closed (unflushed) when it goes out of scope open.
struct MemberFile {
    MemberFile() = default;
    MemberFile(const MemberFile&) = delete;
    MemberFile& operator=(const MemberFile&) = delete;
    ~MemberFile();

    ByteSink sink;  // its descriptor (fd) and buffer
};

enum class MemberOpen {
    OPENED,   // `file` is open for writing
    REFUSED,  // the name rule refused the name; nothing was touched
    FAILED,   // the file could not be created (or would be the archive)
};

// `name` is zero-ended, at most 13 bytes before the zero are looked at.
// The file is created in the current directory, or an existing file of that
// name is truncated; its buffer is `buf` of `cap` bytes (at least 1).
[[nodiscard]] MemberOpen open_member_file(const char* name, const FileIdentity& archive,
                                          uint8_t* buf, size_t cap, MemberFile& file);

// Flushes and closes; false if either fails. The file is closed in any case.
[[nodiscard]] bool member_close(MemberFile& f);
