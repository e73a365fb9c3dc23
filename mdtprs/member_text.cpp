/*
 * Turns a member's name and flags into the text that listings, test lines and JSON print. Names go
 * from raw bytes or their UTF-8 reading through one escaping step, and flags go through one shared
 * walk that both the JSON array and the comma-joined column draw on.
 */
#include "mdtprs/member_text.h"

#include "mdtprs/json_text.h"
#include "system/platform.h"
#include "text/shown_name.h"

NameCoding file_name_coding(NameCoding asked) {
    return PLATFORM_NAMES_BY_READING ? asked : NameCoding::RAW;
}

const char* format_name(mdtprs_format f) {
    switch (f) {
    case MDTPRS_FORMAT_MDT:
        return "mdt";
    case MDTPRS_FORMAT_PRS:
        return "prs";
    case MDTPRS_FORMAT_UNKNOWN:
        break;
    }
    return "unknown";
}

std::string member_bytes(const mdtprs_member& m) {
    return std::string(reinterpret_cast<const char*>(m.name), m.name_len);
}

std::string member_text(const mdtprs_member& m) {
    return m.utf8 != nullptr ? std::string(m.utf8, m.utf8_len) : member_bytes(m);
}

std::string listed_name(const mdtprs_member& m) {
    return escaped_name(member_text(m));
}

void add_json_name(nlohmann::ordered_json& j, const mdtprs_member& m) {
    // Bytes without a reading may not be valid UTF-8, which a JSON string must be, so they are
    // escaped first; name_hex carries the exact bytes in either case.
    j["name"] = m.utf8 != nullptr ? std::string(m.utf8, m.utf8_len) : escaped_name(member_bytes(m));
    j["name_hex"] = hex_of(member_bytes(m));
}

nlohmann::ordered_json json_oddity(const mdtprs_member* m, int64_t index, const std::string& what) {
    nlohmann::ordered_json j;
    if (m == nullptr) {
        // The keys stay, holding null, so an oddity of the whole archive has the same shape as a
        // member's.
        j["index"] = nullptr;
        j["name"] = nullptr;
        j["name_hex"] = nullptr;
    } else {
        j["index"] = index;
        add_json_name(j, *m);
    }
    j["what"] = what;
    return j;
}

namespace {

// Hands each set flag's word to `put` in a fixed order, so both outputs agree. Whether "raw-name"
// appears is the caller's choice: json_flags takes it from the member's flag, add_flag_list from
// its own argument.
template <typename Put>
void put_flag_names(const mdtprs_member& m, bool raw_name, Put put) {
    if ((m.flags & MDTPRS_MEMBER_REFUSED) != 0) {
        put("refused");
    }
    if ((m.flags & MDTPRS_MEMBER_DUPLICATE) != 0) {
        put("duplicate");
    }
    if ((m.flags & MDTPRS_MEMBER_SHORT) != 0) {
        put("short");
    }
    if ((m.flags & MDTPRS_MEMBER_NEGATIVE) != 0) {
        put("negative");
    }
    if (raw_name) {
        put("raw-name");
    }
    if ((m.flags & MDTPRS_MEMBER_MEETS_READING) != 0) {
        put("meets-reading");
    }
}

}  // namespace

nlohmann::ordered_json json_flags(const mdtprs_member& m) {
    nlohmann::ordered_json flags = nlohmann::ordered_json::array();
    put_flag_names(m, (m.flags & MDTPRS_MEMBER_RAW_NAME) != 0,
                   [&flags](const char* name) { flags.push_back(name); });
    return flags;
}

void add_flag_list(std::string& line, const mdtprs_member& m, bool raw_name) {
    // `line` may already hold earlier fields, so growth past this size, not emptiness, decides on
    // the comma and the "-": "a" and a tab become "a", tab, "refused,short", or "a", tab, "-"
    // without flags.
    const size_t before = line.size();
    put_flag_names(m, raw_name, [&line, before](const char* name) {
        if (line.size() > before) {
            line += ',';
        }
        line += name;
    });
    if (line.size() == before) {
        line += '-';
    }
}
