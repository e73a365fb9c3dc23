// How a member and an archive are told in listings, test lines and JSON:
// the name as text, the flags by name, the note of an identification.
#pragma once

#include <string>
#include <vector>

#include "archive/archive_model.h"
#include "text/cp932.h"

// How names become file names: as asked on POSIX; as bytes on Windows,
// where the system reads them through code page 932 itself.
[[nodiscard]] NameCoding file_name_coding(NameCoding asked);

// "mdt", "prs", "unknown".
[[nodiscard]] const char* format_name(ArchiveFormat f);

// The member name's bytes.
[[nodiscard]] std::string name_bytes(const SurveyMember& m);

// The name as text: its UTF-8 reading where it has one (UTF8), else its
// bytes. `read` tells which.
[[nodiscard]] std::string name_text(const SurveyMember& m, NameCoding coding, bool& read);

// A member name's bytes as a listing or a test line shows them: the UTF-8
// reading, else the bytes, with \x escapes. `read`, where given, tells
// whether there was a reading.
[[nodiscard]] std::string listed_name(const std::string& bytes, bool* read = nullptr);

// A member name's bytes as the JSON fields "name" (the reading, else the
// bytes escaped) and "name_hex".
[[nodiscard]] std::string json_name_fields(const std::string& bytes, bool* read = nullptr);

// Whether a name the unpacker creates has no file of its own where names
// are read as UTF-8 (name_meets_reading): extract passes it over there.
[[nodiscard]] bool meets_reading(const SurveyMember& m);

// The member's flags by name: refused, duplicate, short, negative,
// raw-name for a name with no code page 932 reading, and meets-reading.
[[nodiscard]] std::vector<std::string> flag_names(const SurveyMember& m, bool read);

// The same names joined by commas ("-" for none), after `line`: a listing's
// field, with no string a flag.
void add_flag_list(std::string& line, const SurveyMember& m, bool read);

// What is odd about an archive the survey took (a tail, refused names,
// duplicates, records cut short), or why the file is no archive; empty
// where there is nothing to say. `guessed`: the format was told by the
// first bytes, not given.
[[nodiscard]] std::string survey_note(const ArchiveSurvey& s, bool guessed);
