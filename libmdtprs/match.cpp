// Member patterns, the one rule for mdtprs and the page: *, ?, [...]
// classes and \ escapes, ASCII letters in either case unless asked.
#include <cstring>

#include "include/mdtprs/mdtprs.h"

namespace {

struct Text {
    const uint8_t* s;
    size_t len;
};

// A byte that is no UTF-8 of its own still matches as one character, told
// apart from every code point.
constexpr uint32_t LONE_BYTE = 0x110000;

// The character at `i` and its length: a UTF-8 sequence where `utf8` and
// one stands there whole, else one byte.
uint32_t char_at(const Text& t, size_t i, bool utf8, size_t& n) {
    const uint8_t b = t.s[i];
    n = 1;
    if (b < 0x80 || !utf8) {
        return b;
    }
    size_t more = 0;
    uint32_t c = 0;
    if (b >= 0xc2 && b <= 0xdf) {
        more = 1;
        c = b & 0x1fu;
    } else if (b >= 0xe0 && b <= 0xef) {
        more = 2;
        c = b & 0x0fu;
    } else if (b >= 0xf0 && b <= 0xf4) {
        more = 3;
        c = b & 0x07u;
    } else {
        return LONE_BYTE + b;
    }
    if (i + more >= t.len) {
        return LONE_BYTE + b;
    }
    for (size_t k = 1; k <= more; ++k) {
        const uint8_t x = t.s[i + k];
        if ((x & 0xc0) != 0x80) {
            return LONE_BYTE + b;
        }
        c = (c << 6) | (x & 0x3fu);
    }
    n = more + 1;
    return c;
}

// A code page 932 lead byte: in a pattern of bytes, it and the byte after
// it are one literal character, so that a trail byte 5c is no escape.
bool cp932_lead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);
}

uint32_t other_case(uint32_t c) {
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 'A';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 'a';
    }
    return c;
}

struct Pattern {
    Text t;
    bool utf8;
    bool fold;
};

// The class at `p` (its '['): whether `c` is one of it, and `end` past its
// ']'. False (a plain '[') where it has no ']'.
bool read_class(const Pattern& pt, size_t p, uint32_t c, bool& in, size_t& end) {
    const Text& t = pt.t;
    size_t q = p + 1;
    const bool negate = q < t.len && (t.s[q] == '!' || t.s[q] == '^');
    if (negate) {
        ++q;
    }
    bool found = false;
    bool first = true;
    while (q < t.len && (first || t.s[q] != ']')) {
        first = false;
        if (t.s[q] == '\\' && q + 1 < t.len) {
            ++q;
        }
        size_t n = 0;
        const uint32_t lo = char_at(t, q, pt.utf8, n);
        q += n;
        uint32_t hi = lo;
        if (q + 1 < t.len && t.s[q] == '-' && t.s[q + 1] != ']') {
            ++q;
            if (t.s[q] == '\\' && q + 1 < t.len) {
                ++q;
            }
            hi = char_at(t, q, pt.utf8, n);
            q += n;
        }
        const uint32_t o = other_case(c);
        found = found || (c >= lo && c <= hi) || (pt.fold && o >= lo && o <= hi);
    }
    if (q >= t.len) {
        return false;
    }
    in = found != negate;
    end = q + 1;
    return true;
}

// One token of the pattern at `p` (no '*') against the name at `n`: both
// moved past it where it matches.
bool token(const Pattern& pt, size_t& p, const Text& name, size_t& n) {
    const Text& t = pt.t;
    size_t cn = 0;
    const uint32_t c = char_at(name, n, pt.utf8, cn);
    const uint8_t b = t.s[p];
    if (b == '?') {
        ++p;
        n += cn;
        return true;
    }
    if (b == '[') {
        bool in = false;
        size_t end = 0;
        if (read_class(pt, p, c, in, end)) {
            if (!in) {
                return false;
            }
            p = end;
            n += cn;
            return true;
        }
    }
    size_t q = p;
    if (b == '\\' && p + 1 < t.len) {
        ++q;
    }
    if (!pt.utf8 && cp932_lead(t.s[q]) && q + 1 < t.len) {
        // Two bytes, as they stand.
        if (n + 2 > name.len || std::memcmp(name.s + n, t.s + q, 2) != 0) {
            return false;
        }
        p = q + 2;
        n += 2;
        return true;
    }
    size_t pn = 0;
    const uint32_t want = char_at(t, q, pt.utf8, pn);
    if (want != c && !(pt.fold && other_case(want) == c)) {
        return false;
    }
    p = q + pn;
    n += cn;
    return true;
}

bool match(const Pattern& pt, const Text& name) {
    // Iterative, with one backtrack point for the last *: never recursive,
    // whatever the pattern.
    const Text& t = pt.t;
    size_t p = 0;
    size_t n = 0;
    size_t star = SIZE_MAX;
    size_t star_n = 0;
    while (n < name.len) {
        if (p < t.len && t.s[p] == '*') {
            star = ++p;
            star_n = n;
            continue;
        }
        size_t p2 = p;
        size_t n2 = n;
        if (p < t.len && token(pt, p2, name, n2)) {
            p = p2;
            n = n2;
            continue;
        }
        if (star == SIZE_MAX) {
            return false;
        }
        size_t skip = 0;
        (void)char_at(name, star_n, pt.utf8, skip);
        star_n += skip;
        n = star_n;
        p = star;
    }
    while (p < t.len && t.s[p] == '*') {
        ++p;
    }
    return p == t.len;
}

}  // namespace

extern "C" {

int mdtprs_match(const char* pattern, const uint8_t* name, size_t len, unsigned flags) {
    if (pattern == nullptr || (name == nullptr && len > 0)) {
        return 0;
    }
    const Pattern pt{{reinterpret_cast<const uint8_t*>(pattern), std::strlen(pattern)},
                     (flags & MDTPRS_MATCH_BYTES) == 0, (flags & MDTPRS_MATCH_CASE) == 0};
    return match(pt, Text{name, len}) ? 1 : 0;
}

int mdtprs_match_member(const char* pattern, const mdtprs_member* m, unsigned flags) {
    if (m == nullptr) {
        return 0;
    }
    if (m->utf8 != nullptr &&
        mdtprs_match(pattern, reinterpret_cast<const uint8_t*>(m->utf8), m->utf8_len,
                     flags & ~MDTPRS_MATCH_BYTES) != 0) {
        return 1;
    }
    return mdtprs_match(pattern, m->name, m->name_len, flags | MDTPRS_MATCH_BYTES);
}

}  // extern "C"
