/*
 * Converts member names between code page 932 and UTF-8 and decides which form becomes a file
 * name. ASCII and halfwidth katakana are computed; other characters go through two tables,
 * CP932_DECODE indexed by lead and trail byte, and CP932_ENCODE searched by character. The
 * converters stop at the first thing they cannot convert, and name_for_file then falls back to the
 * original bytes. name_meets_reading runs both directions to find names whose fallback bytes would
 * be taken for another name's reading.
 */
#include "text/cp932.h"

#include <algorithm>
#include <iterator>

#include "io/member_name.h"

namespace {

#include "text/cp932_table.inc"

// The halfwidth katakana a1-df are U+FF61-FF9F.
constexpr uint8_t KATAKANA_FIRST = 0xa1;
constexpr uint8_t KATAKANA_LAST = 0xdf;
constexpr uint32_t KATAKANA_BASE = 0xff61;
constexpr uint8_t TRAIL_FIRST = 0x40;
constexpr uint8_t TRAIL_LAST = 0xfc;

// Writes at most three bytes, so `c` must not exceed ffff, which the 16-bit table entries and the
// katakana range ensure. Byte b1 is U+FF71 and becomes ef bd b1.
void put_utf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// Closes the gap between the two lead ranges: 9f gives row 30 and e0 gives row 31. Only for bytes
// already known to be lead bytes.
int lead_index(uint8_t b) {
    return b <= 0x9f ? b - 0x81 : b - 0xe0 + 31;
}

// The next character of UTF-8 text at `i`, moving `i` past it; false for
// anything but a shortest form of a character of the basic plane (code
// page 932 holds no other).
bool next_utf8(const std::string& s, size_t& i, uint32_t& c) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
        c = b0;
        ++i;
        return true;
    }
    const size_t n = (b0 & 0xe0) == 0xc0 ? 2 : (b0 & 0xf0) == 0xe0 ? 3 : 0;
    // A stray continuation byte or a four-byte lead leaves n at 0. The length is checked before
    // the loop reads ahead.
    if (n == 0 || i + n > s.size()) {
        return false;
    }
    c = b0 & (n == 2 ? 0x1fu : 0x0fu);
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xc0) != 0x80) {
            return false;
        }
        c = (c << 6) | (b & 0x3fu);
    }
    // Refuses longer spellings and surrogates: e0 80 af would otherwise decode to 2f, a slash.
    if ((n == 2 && c < 0x80) || (n == 3 && (c < 0x800 || (c >= 0xd800 && c <= 0xdfff)))) {
        return false;
    }
    i += n;
    return true;
}

}  // namespace

bool cp932_to_utf8(const uint8_t* bytes, size_t len, std::string& out) {
    // An ASCII beginning (most names are ASCII throughout) is taken at once.
    size_t ascii = 0;
    while (ascii < len && bytes[ascii] < 0x80) {
        ++ascii;
    }
    out.assign(reinterpret_cast<const char*>(bytes), ascii);
    for (size_t i = ascii; i < len; ++i) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if (b >= KATAKANA_FIRST && b <= KATAKANA_LAST) {
            put_utf8(KATAKANA_BASE + (b - KATAKANA_FIRST), out);
        } else if (is_sjis_lead_byte(b) && i + 1 < len && bytes[i + 1] >= TRAIL_FIRST &&
                   bytes[i + 1] <= TRAIL_LAST) {
            const uint16_t c =
                CP932_DECODE[lead_index(b) * CP932_TRAILS + (bytes[i + 1] - TRAIL_FIRST)];
            if (c == 0) {
                return false;
            }
            put_utf8(c, out);
            // Steps over the trail byte; the loop's own step covers the lead.
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

bool utf8_to_cp932(const std::string& text, std::string& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        uint32_t c = 0;
        if (!next_utf8(text, i, c)) {
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c >= KATAKANA_BASE && c <= KATAKANA_BASE + (KATAKANA_LAST - KATAKANA_FIRST)) {
            out += static_cast<char>(KATAKANA_FIRST + (c - KATAKANA_BASE));
        } else {
            const auto* end = std::end(CP932_ENCODE);
            const auto* at = std::lower_bound(
                std::begin(CP932_ENCODE), end, c,
                [](const uint16_t (&pair)[2], uint32_t key) { return pair[0] < key; });
            // The search needs the table sorted by character and stops at the first entry not
            // below `c`, which may be a later character, hence the comparison.
            if (at == end || (*at)[0] != c) {
                return false;
            }
            out += static_cast<char>((*at)[1] >> 8);
            out += static_cast<char>((*at)[1] & 0xff);
        }
    }
    return true;
}

std::string name_for_file(const uint8_t* name, size_t len, NameCoding coding, bool* read) {
    std::string text;
    const bool has_reading = coding == NameCoding::UTF8 && cp932_to_utf8(name, len, text);
    if (read != nullptr) {
        *read = has_reading;
    }
    // A failed conversion may leave part of a reading in `text`, so the original bytes are used
    // instead.
    return has_reading ? text : std::string(reinterpret_cast<const char*>(name), len);
}

bool name_meets_reading(const uint8_t* name, size_t len, NameCoding coding) {
    // An ASCII name is its own reading.
    const auto ascii = [](uint8_t b) { return b < 0x80; };
    if (coding != NameCoding::UTF8 || std::all_of(name, name + len, ascii)) {
        return false;
    }
    std::string text;
    if (cp932_to_utf8(name, len, text)) {
        return false;
    }
    // e3 80 80 gets here because its last 80 has no reading; as UTF-8 it is U+3000, which the code
    // page holds, so the result is true.
    return utf8_to_cp932(std::string(reinterpret_cast<const char*>(name), len), text);
}
