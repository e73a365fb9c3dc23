// What is odd about an archive the survey took, in English: the note an
// identification and a listing give.
#pragma once

#include <string>

#include "archive/archive_model.h"

// A tail, refused names, duplicates, records cut short; or why the file is
// no archive. Empty where there is nothing to say. `guessed`: the format
// was told by the first bytes, not given.
[[nodiscard]] std::string survey_note(const ArchiveSurvey& s, bool guessed);
