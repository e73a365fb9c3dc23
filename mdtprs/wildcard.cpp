#include "mdtprs/wildcard.h"

#include <cstddef>

namespace {

// The length of the character at `i`: a UTF-8 sequence where `utf8` and
// one starts there, else one byte.
size_t char_length(const std::string& s, size_t i, bool utf8) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!utf8 || b < 0xc0) {
        return 1;
    }
    size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
    if (i + n > s.size()) {
        return 1;
    }
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) {
            return 1;
        }
    }
    return n;
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& name, bool utf8) {
    // Iterative, with one backtrack point for the last *: linear in
    // practice and never recursive, whatever the pattern.
    size_t p = 0;
    size_t n = 0;
    size_t star = std::string::npos;
    size_t star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_n = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += char_length(name, n, utf8);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            p = star;
            star_n += char_length(name, star_n, utf8);
            n = star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}
