/*
 * Picks a survey by a file's first bytes and lets the fault it reports decide the format. The path
 * versions open the reader, then share the code of the open-archive versions, which need it at
 * offset 0. For MDT duplicates the order of calls matters: a survey with a ledger counts the
 * names, survey_settle_names settles them, and survey_visit walks again to hand out flagged
 * members.
 */
#include "archive/identify.h"

#include <cstring>

#include "archive/format_survey.h"
#include "prs/prs_layout.h"

ArchiveFormat format_by_tag(ArchiveReader& archive) {
    // A pipe gives its bytes once: the first read decides, and neither
    // survey consumes anything before it starts.
    const size_t n = reader_fill(archive);
    // The length is tested first, so a file shorter than the tag goes to the MDT survey and memcmp
    // never compares bytes that were not read.
    const bool tagged =
        n >= sizeof PRS_ARCHIVE_TAG &&
        std::memcmp(reader_data(archive), PRS_ARCHIVE_TAG, sizeof PRS_ARCHIVE_TAG) == 0;
    return tagged ? ArchiveFormat::PRS : ArchiveFormat::MDT;
}

bool survey_open_archive(ArchiveReader& archive, ArchiveFormat format, ArchiveSurvey& s,
                         SurveyKeep keep, NameLedger* names) {
    if (format == ArchiveFormat::UNKNOWN) {
        format = format_by_tag(archive);
    }
    if (names != nullptr) {
        ledger_begin(*names);
    }
    if (format == ArchiveFormat::PRS) {
        if (names != nullptr) {
            // survey_prs flags duplicates by itself; OFF also makes a later survey_settle_names
            // return false instead of walking PRS bytes as MDT headers.
            names->phase = LedgerPhase::OFF;
        }
        return survey_prs(archive, s);
    }
    survey_mdt(archive, s, keep, names);
    // True says only that the survey ran: a fault it found is in `s.fault`.
    return true;
}

bool survey_archive(const char* path, ArchiveFormat format, ArchiveReader& archive, uint8_t* buf,
                    size_t cap, ArchiveSurvey& s, SurveyKeep keep, NameLedger* names) {
    s = ArchiveSurvey{};
    if (!reader_open(archive, path, buf, cap, StepBack::ONE_BYTE)) {
        s.fault = SurveyFault::UNREADABLE;
        return false;
    }
    return survey_open_archive(archive, format, s, keep, names);
}

bool survey_settle_names(ArchiveReader& archive, NameLedger& names) {
    return settle_mdt_names(archive, names);
}

bool survey_visit(ArchiveReader& archive, NameLedger& names, ArchiveSurvey& s,
                  const SurveyVisit& visit) {
    if (!reader_seek(archive, 0)) {
        return false;
    }
    // One settling serves one visit: ledger_take uses up the marks as it answers, so a second walk
    // would flag no duplicates.
    survey_mdt(archive, s, SurveyKeep::COUNTS, &names, &visit);
    return true;
}

bool identify_open_archive(ArchiveReader& archive, ArchiveSurvey& s, ArchiveFormat& format) {
    format = ArchiveFormat::UNKNOWN;
    if (!survey_open_archive(archive, ArchiveFormat::UNKNOWN, s, SurveyKeep::COUNTS)) {
        return false;
    }
    format = identified_format(s);
    return true;
}

bool identify_archive(const char* path, ArchiveReader& archive, uint8_t* buf, size_t cap,
                      ArchiveSurvey& s, ArchiveFormat& format) {
    s = ArchiveSurvey{};
    format = ArchiveFormat::UNKNOWN;
    if (!reader_open(archive, path, buf, cap, StepBack::ONE_BYTE)) {
        s.fault = SurveyFault::UNREADABLE;
        return false;
    }
    return identify_open_archive(archive, s, format);
}

bool file_identifies_as(int fd, const FileIdentity& id, ArchiveFormat format, uint8_t* buf,
                        size_t cap) {
    ArchiveReader r;
    reader_attach(r, fd, id, buf, cap, StepBack::ONE_BYTE);
    ArchiveSurvey s;
    ArchiveFormat found = ArchiveFormat::UNKNOWN;
    return identify_open_archive(r, s, found) && found == format;
}
