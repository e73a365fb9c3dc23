/*
 * Derives the names by which files and archive members are matched, and the member name a new file
 * gets. member_forms goes from a member to its possible file names, and created_member_name from a
 * file to its member name. For near misses, file_resemblance_keys strips marks and folds the
 * result through member_resemblance_key, so that both sides meet in one key; resemblance_hash must
 * fold exactly as that key does.
 */
#include "pack/name_standing.h"

#include <algorithm>
#include <cstring>

#include "io/member_name.h"
#include "system/platform.h"
#include "text/shown_name.h"

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ends_with_folded(const std::string& s, size_t end, const char* mark) {
    const size_t n = std::strlen(mark);
    if (end < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (upper(s[end - n + i]) != upper(mark[i])) {
            return false;
        }
    }
    return true;
}

// The length of a copy mark ending at `end`: " (N)", " - Copy", " - Copy (N)".
size_t copy_mark(const std::string& s, size_t end) {
    size_t at = end;
    if (at > 0 && s[at - 1] == ')') {
        size_t digits = at - 1;
        while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') {
            --digits;
        }
        // Needs a digit, and room for the space and bracket before it. In "a (12)" `digits` stops
        // at 3, so `at` becomes 1.
        if (digits < at - 1 && digits >= 2 && s[digits - 1] == '(' && s[digits - 2] == ' ') {
            at = digits - 2;
        }
    }
    // Looked for at the moved end, so " - Copy (2)" comes off whole; 7 is the length of " - Copy".
    if (ends_with_folded(s, at, " - Copy")) {
        at -= 7;
    }
    return end - at;
}

// The name with a backup or copy mark taken off; "" where it has none.
std::string unmarked(const std::string& s) {
    // Only one mark is taken off: "a.bak~" gives "a.bak". A name that is nothing but the mark is
    // not cut to an empty one.
    for (const char* mark : {"~", ".bak", ".orig"}) {
        if (ends_with_folded(s, s.size(), mark) && s.size() > std::strlen(mark)) {
            return s.substr(0, s.size() - std::strlen(mark));
        }
    }
    size_t n = copy_mark(s, s.size());
    if (n > 0 && n < s.size()) {
        return s.substr(0, s.size() - n);
    }
    // The mark may also stand before the extension: "a (2).txt" has its dot at 5 and a mark of 4,
    // giving "a.txt".
    const size_t dot = s.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        n = copy_mark(s, dot);
        if (n > 0 && n < dot) {
            return s.substr(0, dot - n) + s.substr(dot);
        }
    }
    return std::string();
}

// The member-name bytes a file's name spells: its code page 932 form where
// it is UTF-8 that has one (a reading), and its bytes (as the system gives
// member names for them).
void spelled(const std::string& file, std::vector<std::string>& out) {
    std::string bytes;
    if (platform_member_name(file.c_str(), bytes)) {
        out.push_back(bytes);
    }
    std::string converted;
    if (PLATFORM_NAMES_BY_READING && utf8_to_cp932(file, converted) && converted != file) {
        out.push_back(converted);
    }
}

}  // namespace

bool member_forms(const std::string& member, MemberForms& forms) {
    const auto* name = reinterpret_cast<const uint8_t*>(member.data());
    const size_t len = member.size();
    if (!platform_component_of(member, forms.bytes)) {
        return false;  // a name the unpacker cannot create here
    }
    forms.reading.clear();
    // Windows gives member names to the system as code page 932 itself:
    // there the one form is already the reading. An ASCII name is its own.
    const auto ascii = [](uint8_t b) { return b < 0x80; };
    if (PLATFORM_NAMES_BY_READING && !std::all_of(name, name + len, ascii)) {
        bool read = false;
        std::string reading = name_for_file(name, len, NameCoding::UTF8, &read);
        if (read && reading != forms.bytes) {
            forms.reading = std::move(reading);
        }
    }
    return true;
}

void member_resemblance_key(const uint8_t* name, size_t len, std::string& key) {
    key.assign(reinterpret_cast<const char*>(name), len);
    for (size_t i = 0; i < len; ++i) {
        // The second byte can fall among the ASCII letters: in 0x83 0x61, folding 0x61 to 0x41
        // would make another character.
        if (is_sjis_lead_byte(name[i])) {
            ++i;  // its second byte is no letter of its own
        } else {
            key[i] = upper(key[i]);
        }
    }
}

uint32_t resemblance_hash(const uint8_t* name, size_t len) {
    // 32-bit FNV-1a, wrapping as unsigned. Folding other than the key's would make hashes miss
    // where the keys agree.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = name[i];
        if (b >= 'a' && b <= 'z') {
            b = static_cast<uint8_t>(b - 'a' + 'A');
        }
        h = (h ^ b) * 16777619u;
        if (is_sjis_lead_byte(name[i]) && i + 1 < len) {
            h = (h ^ name[++i]) * 16777619u;
        }
    }
    return h;
}

// Gives up to four keys, with repeats left in: "Readme.txt~" yields a key for the whole name and
// one for "Readme.txt".
std::vector<std::string> file_resemblance_keys(const std::string& file) {
    std::vector<std::string> names;
    spelled(file, names);
    const std::string bare = unmarked(file);
    if (!bare.empty()) {
        spelled(bare, names);
    }
    std::vector<std::string> keys;
    for (const std::string& n : names) {
        std::string key;
        member_resemblance_key(reinterpret_cast<const uint8_t*>(n.data()), n.size(), key);
        keys.push_back(std::move(key));
    }
    return keys;
}

bool created_member_name(const char* file, NameCoding coding, NameRule rule, std::string& name,
                         PackEventKind& refusal) {
    if (!platform_member_name(file, name)) {
        refusal = PackEventKind::NAME_NOT_CP932;
        return false;
    }
    if (coding == NameCoding::UTF8 && PLATFORM_NAMES_BY_READING) {
        std::string converted;
        if (!utf8_to_cp932(name, converted)) {
            // The conversion fails alike for bytes that are not UTF-8 and for characters code page
            // 932 lacks; is_utf8 tells them apart for the message.
            refusal = is_utf8(name) ? PackEventKind::NAME_NOT_CP932 : PackEventKind::NAME_NOT_UTF8;
            return false;
        }
        name = std::move(converted);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    // pack_name_allowed refuses device names too, but testing first keeps their own refusal kind,
    // which collect_inputs relies on to withhold its hint.
    if (platform_device_name(bytes, name.size())) {
        refusal = PackEventKind::DEVICE_NAME;
        return false;
    }
    if (!pack_name_allowed(bytes, name.size(), rule)) {
        refusal = rule.no_spaces ? PackEventKind::NOT_MEMBER_NAME_NO_SPACE
                                 : PackEventKind::NOT_MEMBER_NAME;
        return false;
    }
    return true;
}

bool create_would_take(const char* file, NameRule rule) {
    std::string converted;
    // A name that converts to itself gains nothing from conversion, so there is nothing to
    // suggest.
    if (!PLATFORM_NAMES_BY_READING || !utf8_to_cp932(file, converted) || converted == file) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(converted.data());
    return !platform_device_name(bytes, converted.size()) &&
           pack_name_allowed(bytes, converted.size(), rule);
}
