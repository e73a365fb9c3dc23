#include "libmdtprs/archive_note.h"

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
    if (s.fault != SurveyFault::NONE && !s.cut_short) {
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
    if (s.cut_short) {
        add(note, "1 member cut short");  // only the last can be
    }
    if (s.format == ArchiveFormat::PRS) {
        add_count(note, count_flagged(s, MEMBER_SHORT), "record cut short", "records cut short");
        add_count(note, count_flagged(s, MEMBER_NEGATIVE), "negative length",
                  "negative lengths");
    }
    return note;
}
