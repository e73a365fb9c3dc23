// The member name of a PRS directory entry: the stem, then the extension
// appended directly, each part ending at its first space.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int PRS_STEM_OFFSET = 6;
inline constexpr int PRS_STEM_SIZE = 8;
inline constexpr int PRS_EXTENSION_OFFSET = 14;
inline constexpr int PRS_EXTENSION_SIZE = 4;
inline constexpr size_t PRS_NAME_BUFFER = PRS_STEM_SIZE + PRS_EXTENSION_SIZE + 1;

// Builds the zero-ended name of the 32-byte `entry` into `name`. Only a space
// ends a part; a zero byte is copied like any other and so ends the name.
void build_entry_name(const uint8_t* entry, char (&name)[PRS_NAME_BUFFER]);
