#include "text/shown_name.h"

#include <cstddef>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence at `s` (at most `left` bytes), or 0 if
// none starts there: shortest forms only, no surrogate, nothing past
// U+10FFFF, as a strict reader (and the JSON writer) takes them.
size_t utf8_length(const unsigned char* s, size_t left) {
    const unsigned char c = s[0];
    size_t n = 0;
    unsigned char low = 0x80;  // the bounds of the second byte
    unsigned char high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        low = c == 0xe0 ? 0xa0 : 0x80;
        high = c == 0xed ? 0x9f : 0xbf;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (n > left || s[1] < low || s[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < n; ++i) {
        if ((s[i] & 0xc0) != 0x80) {
            return 0;
        }
    }
    return n;
}

// The same for a character a terminal may be given as it stands: not the
// C1 controls U+0080-009F (c2 9b is CSI, which starts a terminal command)
// nor the bidirectional overrides and isolates U+202A-202E and
// U+2066-2069, which reorder the text after them, a row's fields too.
size_t shown_length(const unsigned char* s, size_t left) {
    const size_t n = utf8_length(s, left);
    if (n == 2 && s[0] == 0xc2 && s[1] <= 0x9f) {
        return 0;
    }
    if (n == 3 && s[0] == 0xe2 &&
        ((s[1] == 0x80 && s[2] >= 0xaa && s[2] <= 0xae) ||
         (s[1] == 0x81 && s[2] >= 0xa6 && s[2] <= 0xa9))) {
        return 0;
    }
    return n;
}

// Whether every byte of `text` is printable ASCII or part of a character
// shown as it stands.
bool showable(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        if (s[i] < 0x20 || s[i] == 0x7f) {
            return false;
        }
        if (s[i] < 0x80) {
            ++i;
        } else {
            const size_t n = shown_length(s + i, text.size() - i);
            if (n == 0) {
                return false;
            }
            i += n;
        }
    }
    return true;
}

void put_escape(unsigned char b, std::string& q) {
    char esc[5];
    (void)std::snprintf(esc, sizeof esc, "\\x%02x", b);
    q += esc;
}

// Each byte no terminal shows as \xNN, and a backslash (and, with
// `quote`, a double quote) escaped.
std::string escaped(const std::string& text, bool quote) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    // Most names are plain ASCII, which a listing of millions of members
    // takes as it stands.
    size_t plain = 0;
    while (plain < text.size() && s[plain] >= 0x20 && s[plain] < 0x7f && s[plain] != '\\' &&
           !(quote && s[plain] == '"')) {
        ++plain;
    }
    std::string q(text, 0, plain);
    for (size_t i = plain; i < text.size();) {
        const size_t n = s[i] >= 0x80 ? shown_length(s + i, text.size() - i) : 0;
        if (n > 0) {
            q.append(text, i, n);
            i += n;
            continue;
        }
        if ((quote && s[i] == '"') || s[i] == '\\') {
            q += '\\';
            q += text[i];
        } else if (s[i] < 0x20 || s[i] >= 0x7f) {
            put_escape(s[i], q);
        } else {
            q += text[i];
        }
        ++i;
    }
    return q;
}

}  // namespace

std::string escaped_name(const std::string& text) {
    return escaped(text, false);
}

std::string escaped_raw_name(const std::string& bytes) {
    std::string q;
    for (const char c : bytes) {
        if (c == '\t' || c == '\r' || c == '\n') {
            put_escape(static_cast<unsigned char>(c), q);
        } else if (c == '\\') {
            q += "\\\\";
        } else {
            q += c;
        }
    }
    return q;
}

std::string shown_name(const std::string& text) {
    if (!text.empty() && showable(text)) {
        return text;
    }
    return "\"" + escaped(text, true) + "\"";
}

bool is_utf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t n = s[i] < 0x80 ? 1 : utf8_length(s + i, text.size() - i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}
