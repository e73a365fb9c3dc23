#include "mdtprs/member_text.h"

#include <cstring>

#include "io/member_name.h"
#include "mdtprs/json_text.h"
#include "text/shown_name.h"

NameCoding file_name_coding(NameCoding asked) {
#if defined(_WIN32)
    (void)asked;
    return NameCoding::RAW;
#else
    return asked;
#endif
}

const char* format_name(ArchiveFormat f) {
    switch (f) {
    case ArchiveFormat::MDT:
        return "mdt";
    case ArchiveFormat::PRS:
        return "prs";
    case ArchiveFormat::UNKNOWN:
        break;
    }
    return "unknown";
}

std::string name_bytes(const SurveyMember& m) {
    return std::string(m.name, strnlen(m.name, sizeof m.name));
}

std::string name_text(const SurveyMember& m, NameCoding coding, bool& read) {
    const std::string bytes = name_bytes(m);
    return name_for_file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), coding,
                         &read);
}

std::string listed_name(const std::string& bytes, bool* read) {
    return escaped_name(name_for_file(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      bytes.size(), NameCoding::UTF8, read));
}

std::string json_name_fields(const std::string& bytes, bool* read) {
    bool has_reading = false;
    const std::string text = name_for_file(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           bytes.size(), NameCoding::UTF8, &has_reading);
    if (read != nullptr) {
        *read = has_reading;
    }
    return "\"name\":" + json_text(has_reading ? text : escaped_name(text)) +
           ",\"name_hex\":" + json_text(hex_of(bytes));
}

bool meets_reading(const SurveyMember& m) {
    // The reading first: an ASCII name (most) is told by it at once.
    const auto* name = reinterpret_cast<const uint8_t*>(m.name);
    return name_meets_reading(name, strnlen(m.name, sizeof m.name),
                              file_name_coding(NameCoding::UTF8)) &&
           member_name_allowed(m.name);
}

namespace {

// Each of the member's flags by name, in the order rows give them.
template <typename Put>
void put_flag_names(const SurveyMember& m, bool read, Put put) {
    if ((m.flags & MEMBER_REFUSED) != 0) {
        put("refused");
    }
    if ((m.flags & MEMBER_DUPLICATE) != 0) {
        put("duplicate");
    }
    if ((m.flags & MEMBER_SHORT) != 0) {
        put("short");
    }
    if ((m.flags & MEMBER_NEGATIVE) != 0) {
        put("negative");
    }
    if (!read) {
        put("raw-name");
    }
    if (meets_reading(m)) {
        put("meets-reading");
    }
}

}  // namespace

std::vector<std::string> flag_names(const SurveyMember& m, bool read) {
    std::vector<std::string> names;
    put_flag_names(m, read, [&names](const char* name) { names.emplace_back(name); });
    return names;
}

void add_flag_list(std::string& line, const SurveyMember& m, bool read) {
    const size_t before = line.size();
    put_flag_names(m, read, [&line, before](const char* name) {
        if (line.size() > before) {
            line += ',';
        }
        line += name;
    });
    if (line.size() == before) {
        line += '-';
    }
}

namespace {

std::string why_not(const ArchiveSurvey& s) {
    const std::string at = std::to_string(s.fault_member);
    switch (s.fault) {
    case SurveyFault::NONE:
        return "";
    case SurveyFault::NO_TAG:
        return "not tagged \"pra\"";
    case SurveyFault::SHORT_HEADER:
        return "shorter than a PRS header";
    case SurveyFault::DIRECTORY_PAST_END:
        return "the directory runs past the end";
    case SurveyFault::RECORD_PAST_END:
        return "the record of entry " + at + " begins past the end";
    case SurveyFault::NEGATIVE_LENGTH:
        return "member " + at + " has a negative length";
    case SurveyFault::PAST_END:
        return "member " + at + " runs past the end";
    case SurveyFault::WALK_STOPPED:
        return "the walk cannot pass member " + at + " (2 GiB)";
    case SurveyFault::NO_MEMBER:
        return s.member_count == 0 ? "no member" : "no member the unpacker would create";
    case SurveyFault::UNREADABLE:
        return "cannot be read";
    }
    return "";
}

void add(std::string& note, const std::string& part) {
    if (!note.empty()) {
        note += "; ";
    }
    note += part;
}

void add_count(std::string& note, uint32_t n, const char* one, const char* many) {
    if (n > 0) {
        add(note, std::to_string(n) + " " + (n == 1 ? one : many));
    }
}

}  // namespace

std::string survey_note(const ArchiveSurvey& s, bool guessed) {
    if (s.fault != SurveyFault::NONE) {
        if (guessed && s.format == ArchiveFormat::MDT) {
            return "not PRS (no \"pra\" tag); not MDT: " + why_not(s);
        }
        return why_not(s);
    }
    std::string note;
    if (s.tail > 0) {
        add(note, "a tail of " + std::to_string(s.tail) + " bytes");
    }
    add_count(note, s.refused_count, "refused name", "refused names");
    add_count(note, s.duplicate_count, "duplicate", "duplicates");
    if (s.format == ArchiveFormat::PRS) {
        add_count(note, count_flagged(s, MEMBER_SHORT), "record cut short", "records cut short");
        add_count(note, count_flagged(s, MEMBER_NEGATIVE), "negative length",
                  "negative lengths");
    }
    return note;
}
