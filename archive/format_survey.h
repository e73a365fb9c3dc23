// Each format's survey into the archive model: the format's own walk (its
// header walk for MDT, its directory for PRS) and clean test, each member
// turned into a SurveyMember and flagged, the format's faults into
// SurveyFault.
#pragma once

#include "archive/archive_model.h"
#include "archive/name_ledger.h"
#include "io/archive_reader.h"

// An MDT/PAR archive surveyed by its headers alone (no packed byte is
// read). `archive` stands at offset 0 with a step back of one byte.
// `names`, where given, is the ledger of the walk in its phase (see
// NameLedger): counted or placed; once settled, its answers flag the
// duplicates. Where `archive` cannot be walked again (a pipe) a counting
// ledger is turned OFF and the members are kept instead. `visit`, where
// given, is handed each member as it is met.
void survey_mdt(ArchiveReader& archive, ArchiveSurvey& s, SurveyKeep keep = SurveyKeep::MEMBERS,
                NameLedger* names = nullptr, const SurveyVisit* visit = nullptr);

// After a survey that counted the names into `names`: the walk that places
// them, from offset 0, and their settling, names read again from the file.
// False, the ledger OFF, where that cannot be done (see ledger_settle) or
// the archive cannot be read again.
[[nodiscard]] bool settle_mdt_names(ArchiveReader& archive, NameLedger& names);

// A PRS archive surveyed by its header and directory alone (no member's
// data is read), every member kept, its duplicates flagged. `archive`
// stands at offset 0. False only when there is no memory for the
// directory.
[[nodiscard]] bool survey_prs(ArchiveReader& archive, ArchiveSurvey& s);
