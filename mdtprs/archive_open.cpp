/*
 * Settles the format of a newly opened archive by one of two routes: a seekable file is surveyed
 * and then rewound, while a pipe takes its format from the option or from its tag.
 */
#include "mdtprs/archive_open.h"

#include "archive/identify.h"
#include "mdtprs/member_text.h"
#include "mdtprs/messages.h"

bool open_archive(const std::string& path, const MdtprsOptions& o, uint8_t* buf, size_t cap,
                  OpenArchive& a, bool count_names) {
    if (!reader_open(a.reader, path.c_str(), buf, cap, StepBack::ONE_BYTE)) {
        say_error(path, "", "cannot be opened");
        return false;
    }
    if (!a.reader.seekable) {
        a.format = o.format != ArchiveFormat::UNKNOWN ? o.format : format_by_tag(a.reader);
        if (o.format == ArchiveFormat::UNKNOWN && a.format == ArchiveFormat::MDT) {
            say_error(path, "",
                      "not a file: an MDT archive cannot be told from a pipe (--format=mdt "
                      "takes it as one)");
            return false;
        }
        return true;
    }
    if (!survey_open_archive(a.reader, o.format, a.survey, SurveyKeep::COUNTS,
                             count_names ? &a.names : nullptr)) {
        say_error(path, "", "not enough memory");
        return false;
    }
    a.surveyed = true;
    a.format = a.survey.format;
    // A format given by option stands even where the survey cannot identify the file; without one,
    // an unidentified file is refused.
    if (o.format == ArchiveFormat::UNKNOWN && identified_format(a.survey) == ArchiveFormat::UNKNOWN) {
        say_error(path, "", "not an MDT or PRS archive: " + survey_note(a.survey, true));
        return false;
    }
    // The survey reads through the same reader, so it must go back before the caller reads from
    // the start.
    if (!reader_seek(a.reader, 0)) {
        say_error(path, "", "cannot be read");
        return false;
    }
    return true;
}
