// The names that stand for a device on Windows, which no member file may
// take there.
#pragma once

#include <cstddef>
#include <cstdint>

// True if Windows would open a device, not a file, for `name` (len bytes) in
// any folder: CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9 in any case, alone
// or before a dot (an extension), with trailing spaces or dots. Used by the
// Windows build before anything is opened; such a name cannot be created.
[[nodiscard]] bool is_windows_device_name(const uint8_t* name, size_t len);
