// A rebuild's question for each member with a file: does the file hold
// exactly the bytes the unpacker writes for it? The member's bytes arrive
// in pieces and are compared with the file's as they come.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack_inputs.h"

struct FileCompare {
    int fd = -1;
    const PackInput* input = nullptr;
    int64_t seen = 0;     // member bytes compared so far
    bool differs = false;
    bool failed = false;  // the file could not be read (reported)
};

enum class MatchResult { MATCHES, DIFFERS, UNREADABLE };

[[nodiscard]] bool compare_begin(FileCompare& c, const PackInput& input);

// Compares the next `n` member bytes with the file's, read into `buf` (`cap`
// bytes). False once the answer is known to be "differs" (or on a failure).
[[nodiscard]] bool compare_next(FileCompare& c, const uint8_t* data, size_t n, uint8_t* buf,
                                size_t cap);

// The member's bytes are all given: the file must end there too. Closes it.
[[nodiscard]] MatchResult compare_end(FileCompare& c, uint8_t* buf, size_t cap);
