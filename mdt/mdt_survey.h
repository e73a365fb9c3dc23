// An MDT/PAR archive surveyed by its headers alone (no packed byte is
// read): the members the walk meets, their oddities, and whether the file
// can be taken for such an archive at all. MDT has no magic: the walk must
// meet no negative length and no member running past the end, leave less
// than a header after its last member, and meet at least one member whose
// name the unpacker would create.
#pragma once

#include "archive_reader.h"
#include "archive_survey.h"

// `archive` stands at offset 0 with a step back of one byte.
void mdt_survey(ArchiveReader& archive, ArchiveSurvey& s, SurveyKeep keep = SurveyKeep::MEMBERS);
