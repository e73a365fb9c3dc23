#include "pack_report.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform.h"

namespace {

const char* g_program = "pack";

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

// A name as a terminal can show it: as it is when it is printable UTF-8;
// otherwise (empty, control bytes, Shift-JIS or other non-UTF-8 bytes) in
// double quotes, each such byte as \xNN and a quote or backslash escaped.
std::string shown(const char* what) {
    const auto* s = reinterpret_cast<const unsigned char*>(what);
    std::string plain(what);
    bool quote = plain.empty();
    for (size_t i = 0; i < plain.size() && !quote;) {
        if (s[i] < 0x20 || s[i] == 0x7f) {
            quote = true;
        } else if (s[i] < 0x80) {
            ++i;
        } else {
            const size_t n = utf8_length(s + i, plain.size() - i);
            quote = n == 0;
            i += n;
        }
    }
    if (!quote) {
        return plain;
    }
    std::string q = "\"";
    for (size_t i = 0; i < plain.size();) {
        const size_t n = s[i] >= 0x80 ? utf8_length(s + i, plain.size() - i) : 0;
        if (n > 0) {
            q.append(plain, i, n);
            i += n;
            continue;
        }
        if (s[i] == '"' || s[i] == '\\') {
            q += '\\';
            q += plain[i];
        } else if (s[i] < 0x20 || s[i] >= 0x7f) {
            char esc[5];
            (void)std::snprintf(esc, sizeof esc, "\\x%02x", s[i]);
            q += esc;
        } else {
            q += plain[i];
        }
        ++i;
    }
    return q + "\"";
}

}  // namespace

void pack_report_program(const char* program) {
    g_program = program;
}

const char* pack_program_name() {
    return g_program;
}

void pack_report(const char* what, const char* reason) {
    (void)std::fflush(stdout);  // -v lines stand before the message in one file
    (void)std::fprintf(stderr, "%s: %s: %s\n", g_program, shown(what).c_str(), reason);
}

void pack_report_error(const char* what, const char* reason, int error) {
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "%s: %s: %s: %s\n", g_program, shown(what).c_str(), reason,
                       platform_error_text(error));
}

void pack_list(const char* name, long long length, const char* how) {
    if (how == nullptr) {
        (void)std::printf("%s %lld\n", name, length);
    } else {
        (void)std::printf("%s %lld %s\n", name, length, how);
    }
}

void pack_report_lost_output() {
    pack_report("standard output", "cannot be written");
}
