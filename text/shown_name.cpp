#include "shown_name.h"

#include <cstddef>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence at `s` (at most `left` bytes), or 0 if
// none starts there.
size_t utf8_length(const unsigned char* s, size_t left) {
    const unsigned char c = s[0];
    size_t n = 0;
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
    } else {
        return 0;
    }
    if (n > left) {
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xc0) != 0x80) {
            return 0;
        }
    }
    return n;
}

// Whether every byte of `text` is printable ASCII or part of UTF-8.
bool showable(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        if (s[i] < 0x20 || s[i] == 0x7f) {
            return false;
        }
        if (s[i] < 0x80) {
            ++i;
        } else {
            const size_t n = utf8_length(s + i, text.size() - i);
            if (n == 0) {
                return false;
            }
            i += n;
        }
    }
    return true;
}

// Each byte no terminal shows as \xNN, and a backslash (and, with
// `quote`, a double quote) escaped.
std::string escaped(const std::string& text, bool quote) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::string q;
    for (size_t i = 0; i < text.size();) {
        const size_t n = s[i] >= 0x80 ? utf8_length(s + i, text.size() - i) : 0;
        if (n > 0) {
            q.append(text, i, n);
            i += n;
            continue;
        }
        if ((quote && s[i] == '"') || s[i] == '\\') {
            q += '\\';
            q += text[i];
        } else if (s[i] < 0x20 || s[i] >= 0x7f) {
            char esc[5];
            (void)std::snprintf(esc, sizeof esc, "\\x%02x", s[i]);
            q += esc;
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

std::string shown_name(const std::string& text) {
    if (!text.empty() && showable(text)) {
        return text;
    }
    return "\"" + escaped(text, true) + "\"";
}
