/*
 * Recognises Windows device names by cutting a name down to its base and comparing that, ignoring
 * ASCII case, with two short tables.
 */
#include "system/device_name.h"

#include <cstring>

namespace {

constexpr const char* DEVICE_NAMES[] = {"CON", "PRN", "AUX", "NUL"};
constexpr const char* NUMBERED_DEVICES[] = {"COM", "LPT"};

uint8_t ascii_upper(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// Only the first argument is folded, so the second must already be in capitals.
bool same_letters(const uint8_t* a, const char* upper, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (ascii_upper(a[i]) != static_cast<uint8_t>(upper[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_windows_device_name(const uint8_t* name, size_t len) {
    // Windows reads the part before the first dot, less trailing spaces.
    const void* dot = std::memchr(name, '.', len);
    // For "nul .txt" the dot gives a base of 4, and dropping the space leaves 3, which matches
    // NUL.
    size_t base = dot != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(dot) - name) : len;
    while (base > 0 && name[base - 1] == ' ') {
        --base;
    }
    if (base == 3) {
        for (const char* device : DEVICE_NAMES) {
            if (same_letters(name, device, 3)) {
                return true;
            }
        }
    }
    // The length must be exactly 4, so COM1 matches but COM0 and COM10 do not.
    if (base == 4 && name[3] >= '1' && name[3] <= '9') {
        for (const char* device : NUMBERED_DEVICES) {
            if (same_letters(name, device, 3)) {
                return true;
            }
        }
    }
    return false;
}
