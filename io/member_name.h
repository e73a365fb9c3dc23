// The rule that keeps every member file a plain file in the current
// directory. Names are raw bytes from the archive, read as Shift-JIS.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t MEMBER_NAME_MAX = 12;

// A Shift-JIS lead byte takes the byte after it with it, so that its second
// byte (which may be 5c, the backslash) is not a character of its own.
[[nodiscard]] constexpr bool is_sjis_lead_byte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);
}

// True if `name` (len bytes, no zero byte among them) may be created.
// Refused: empty, longer than 12 bytes, "." or "..", a slash or colon byte
// anywhere (neither is ever a valid second byte, and the system takes a slash
// as a separator whatever precedes it), and a backslash that stands as a
// character of its own.
[[nodiscard]] bool member_name_allowed(const uint8_t* name, size_t len);

// The same rule without its length bound, for a folder that extraction
// makes of an archive's name (which may be longer than a member's).
[[nodiscard]] bool name_component_allowed(const uint8_t* name, size_t len);

// The same for a zero-ended name as the formats give it: at most 13 bytes
// before the zero are looked at (a longer name is refused either way).
[[nodiscard]] bool member_name_allowed(const char* name);

// The same for a name in its zero-ended field of 14 bytes (a survey's, a
// header's), read eight bytes at a time: the survey's walks ask it of every
// member. The answer is member_name_allowed's.
[[nodiscard]] bool member_field_allowed(const char (&field)[14]);
