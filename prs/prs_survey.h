// A PRS archive surveyed by its header and directory alone (no member's
// data is read): the tagged members, their oddities, and whether the file
// is such an archive: tagged "pra", a directory that fits in the file, and
// every tagged record beginning inside it (one whose data runs past the
// end is cut short, and flagged).
#pragma once

#include "io/archive_reader.h"
#include "io/archive_survey.h"

// `archive` stands at offset 0. False only when there is no memory for the
// directory.
[[nodiscard]] bool prs_survey(ArchiveReader& archive, ArchiveSurvey& s);
