// Member files: created by the name rule, written through one buffer whose
// every flush is checked, closed with the result of the final flush and
// close. Each failed system write is seen at once, so a lost write is never
// reported as success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exit_status.h"
#include "platform.h"

struct MemberFile {
    int fd = -1;
    uint8_t* buf = nullptr;
    size_t cap = 0;
    size_t len = 0;  // bytes buffered, not yet written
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

// Writes out the buffered bytes; false on a write error.
[[nodiscard]] bool member_flush(MemberFile& f);

// Appends bytes, flushing as the buffer fills; false on a write error. A
// large block with nothing buffered before it is written directly.
[[nodiscard]] bool member_write(MemberFile& f, const uint8_t* data, size_t len);

// Flushes and closes; false if either fails. The file is closed in any case.
[[nodiscard]] bool member_close(MemberFile& f);

// Closes without flushing, on a path that is already failing.
void member_abandon(MemberFile& f);

// One member, start to end: opens its file (a name the rule refuses is
// skipped, STATUS_OK), lets `fill` write the bytes, closes it. Every way
// the file can fail (not created, a write, the close) is reported here,
// once: MSG_WRITE_FAILED, STATUS_WRITE_ERROR.
[[nodiscard]] ExitStatus extract_member_file(const char* name, const FileIdentity& archive,
                                             uint8_t* buf, size_t cap,
                                             bool (*fill)(void* context, MemberFile& f),
                                             void* context);
