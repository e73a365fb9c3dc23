// PRS archives written, over byte buffers alone: a new archive's header
// and directory entries. A member's record is the bytes that open it and
// then its file's bytes as they are, which the packers' driver copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "prs/prs_layout.h"

// Where the first record of a new archive of `count` members begins.
[[nodiscard]] constexpr int64_t prs_new_records_start(size_t count) {
    return PRS_HEADER_SIZE + PRS_ENTRY_SIZE * static_cast<int64_t>(count);
}

// A new archive's directory entry for the member `name` of `length` bytes.
void prs_new_entry(uint8_t (&entry)[PRS_ENTRY_SIZE], const uint8_t* name, size_t len,
                   int64_t length);

// What opens a new archive's record (no unpacker reads it).
inline constexpr uint8_t PRS_NEW_RECORD_OPENING[PRS_RECORD_OPENING] = {};
