// Which of the two formats a file is, told from its header or directory
// alone: PRS by its "pra" tag, anything else surveyed as MDT/PAR (which has
// no magic); and the survey itself, for a listing, a test or an extraction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive_model.h"
#include "archive/name_ledger.h"
#include "io/archive_reader.h"

// Opens `path` into `archive` (a step back of one byte, as MDT needs) and
// surveys it as `format`, or, for UNKNOWN, as the format its first bytes
// point to. False, `s.fault` UNREADABLE, if it cannot be opened; false too
// if there is no memory for a directory. The reader stays open, at no
// particular offset.
// `keep` says whether MDT members are kept or counted (PRS members, at
// most 2,047, are always kept, their duplicates flagged). `names`, where
// given, is begun and counts an MDT file's names for the duplicates (see
// NameLedger and survey_mdt); OFF where the archive is PRS or a pipe.
[[nodiscard]] bool survey_archive(const char* path, ArchiveFormat format, ArchiveReader& archive,
                                  uint8_t* buf, size_t cap, ArchiveSurvey& s,
                                  SurveyKeep keep = SurveyKeep::MEMBERS,
                                  NameLedger* names = nullptr);

// The same for an archive already open, standing at offset 0.
[[nodiscard]] bool survey_open_archive(ArchiveReader& archive, ArchiveFormat format,
                                       ArchiveSurvey& s, SurveyKeep keep = SurveyKeep::MEMBERS,
                                       NameLedger* names = nullptr);

// After a survey whose `names` still count (an MDT file): the names settled
// for the duplicates, by a walk from offset 0 and names read again. False,
// `names` OFF, where the file cannot be read again or has changed.
[[nodiscard]] bool survey_settle_names(ArchiveReader& archive, NameLedger& names);

// The MDT members walked again from offset 0, each handed to `visit` as it
// is met with its flags, the duplicates from the settled `names`; `s` gets
// the walk's counts. False where the file cannot be read again.
[[nodiscard]] bool survey_visit(ArchiveReader& archive, NameLedger& names, ArchiveSurvey& s,
                                const SurveyVisit& visit);

// The format a file's first bytes point to: PRS where they are its tag,
// else MDT. Nothing is consumed.
[[nodiscard]] ArchiveFormat format_by_tag(ArchiveReader& archive);

// The format the survey proves: its own where it found no fault, else
// UNKNOWN.
[[nodiscard]] inline ArchiveFormat identified_format(const ArchiveSurvey& s) {
    return s.fault == SurveyFault::NONE ? s.format : ArchiveFormat::UNKNOWN;
}

// What mdtprs and the library tell a file to be: the format proved, or MDT
// where the file is one cut short (ArchiveSurvey::cut_short), damaged but
// no stranger; else UNKNOWN. The packers keep identified_format: a cut
// file is no archive for them to replace or rebuild.
[[nodiscard]] inline ArchiveFormat told_format(const ArchiveSurvey& s) {
    return s.fault == SurveyFault::NONE || s.cut_short ? s.format : ArchiveFormat::UNKNOWN;
}

// identify's rule, the one answer to whether a file is an archive and of
// which format, for identify itself, a rebuild's ORIGINAL and an existing
// ARCHIVE alike: the format its first bytes point to, where that format's
// survey (members counted, not kept) finds no fault; else UNKNOWN.
// `archive` stands at offset 0 with a step back of one byte; `s` is the
// survey. False, `format` UNKNOWN, where there is no memory for a
// directory.
[[nodiscard]] bool identify_open_archive(ArchiveReader& archive, ArchiveSurvey& s,
                                         ArchiveFormat& format);

// The same from a path. False, `s.fault` UNREADABLE, if it cannot be
// opened; false too if there is no memory for a directory.
[[nodiscard]] bool identify_archive(const char* path, ArchiveReader& archive, uint8_t* buf,
                                    size_t cap, ArchiveSurvey& s, ArchiveFormat& format);

// Whether the regular file open as `fd` (standing at offset 0, identity
// `id`) identifies as `format`, read through `buf`: the packers' test of an
// existing ARCHIVE, handed down to their driver (pack/archive_target.h),
// which lies below this layer.
[[nodiscard]] bool file_identifies_as(int fd, const FileIdentity& id, ArchiveFormat format,
                                      uint8_t* buf, size_t cap);
