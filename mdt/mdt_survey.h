// An MDT/PAR archive surveyed by its headers alone (no packed byte is
// read): the members the walk meets, their oddities, and whether the file
// can be taken for such an archive at all. MDT has no magic: the walk must
// meet no negative length and no member running past the end, leave less
// than a header after its last member, and meet at least one member whose
// name the unpacker would create.
#pragma once

#include "io/archive_reader.h"
#include "io/archive_survey.h"

// `archive` stands at offset 0 with a step back of one byte.
// `names`, where given, is the ledger of the walk in its phase (see
// NameLedger): counted or placed; once settled, its answers flag the
// duplicates. Where `archive` cannot be walked again (a pipe) a counting
// ledger is turned OFF and the members are kept instead. `visit`, where
// given, is handed each member as it is met.
void mdt_survey(ArchiveReader& archive, ArchiveSurvey& s, SurveyKeep keep = SurveyKeep::MEMBERS,
                NameLedger* names = nullptr, const SurveyVisit* visit = nullptr);

// After a survey that counted the names into `names`: the walk that places
// them, from offset 0, and their settling, names read again from the file.
// False, the ledger OFF, where that cannot be done (see ledger_settle) or
// the archive cannot be read again.
[[nodiscard]] bool mdt_settle_names(ArchiveReader& archive, NameLedger& names);
