// The member name of a PRS directory entry, both ways: read, the stem and
// then the extension appended directly, each part ending at its first space;
// written, a name split into the two space-padded fields so that reading
// gives it back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "prs/prs_layout.h"

// Builds the zero-ended name of the 32-byte `entry` into `name`. Only a space
// ends a part; a zero byte is copied like any other and so ends the name.
void build_entry_name(const uint8_t* entry, char (&name)[PRS_NAME_BUFFER]);

// Splits `name` (len bytes, at most 12, no space) into the entry's stem and
// extension fields, padded with spaces. At the last dot when at most 8 bytes
// stand before it and the dot with the rest is at most 4 bytes; otherwise the
// first 8 bytes and the rest.
void split_member_name(const uint8_t* name, size_t len, uint8_t (&stem)[PRS_STEM_SIZE],
                       uint8_t (&extension)[PRS_EXTENSION_SIZE]);
