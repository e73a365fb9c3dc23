#include "io/member_name.h"

#include <cstring>
#include <initializer_list>

#include "system/byte_order.h"

bool member_name_allowed(const char* name) {
    // A loop of its own, not strnlen: the walks of the survey call this for
    // every header, and the names are short.
    size_t len = 0;
    while (len <= MEMBER_NAME_MAX && name[len] != '\0') {
        ++len;
    }
    return member_name_allowed(reinterpret_cast<const uint8_t*>(name), len);
}

bool member_name_allowed(const uint8_t* name, size_t len) {
    return len <= MEMBER_NAME_MAX && name_component_allowed(name, len);
}

bool name_component_allowed(const uint8_t* name, size_t len) {
    if (len == 0) {
        return false;
    }
    if ((len == 1 && name[0] == '.') || (len == 2 && name[0] == '.' && name[1] == '.')) {
        return false;
    }
    bool second = false;  // the byte after a lead byte belongs to its character
    for (size_t i = 0; i < len; ++i) {
        const uint8_t c = name[i];
        if (c == '/' || c == ':') {
            return false;
        }
        if (second) {
            second = false;
        } else if (is_sjis_lead_byte(c)) {
            second = true;
        } else if (c == '\\') {
            return false;
        }
    }
    return true;
}

namespace {

constexpr uint64_t ONES = 0x0101010101010101u;
constexpr uint64_t HIGHS = 0x8080808080808080u;

// The bytes of `x` below byte `n` (0 to 8).
uint64_t below(size_t n) {
    return n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
}

}  // namespace

bool member_field_allowed(const char (&field)[14]) {
#if defined(__GNUC__)
    const uint64_t lo = load_le64(field);
    const uint64_t hi = load_le64(field + 6) >> 16;  // bytes 8 to 13; 13 is the zero
    const uint64_t zlo = zero_byte_flags(lo);
    const size_t len =
        zlo != 0 ? static_cast<size_t>(__builtin_ctzll(zlo)) / 8
                 : 8 + static_cast<size_t>(__builtin_ctzll(zero_byte_flags(hi))) / 8;
    if (len == 0 || len > MEMBER_NAME_MAX) {
        return false;
    }
    const uint64_t mlo = below(len);
    const uint64_t mhi = len > 8 ? below(len - 8) : 0;
    if (((lo & mlo) | (hi & mhi)) & HIGHS) {
        // A byte past ASCII: a lead byte may take a backslash with it.
        return member_name_allowed(reinterpret_cast<const uint8_t*>(field), len);
    }
    for (const uint64_t c : {uint64_t{'/'}, uint64_t{':'}, uint64_t{'\\'}}) {
        const uint64_t all_c = c * ONES;
        if (((zero_byte_flags(lo ^ all_c) & mlo) | (zero_byte_flags(hi ^ all_c) & mhi)) != 0) {
            return false;
        }
    }
    return !((len == 1 && field[0] == '.') || (len == 2 && field[0] == '.' && field[1] == '.'));
#else
    return member_name_allowed(field);
#endif
}
