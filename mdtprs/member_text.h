// How a member and an archive are told in listings, test lines and JSON:
// the name as text, the flags by name.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "include/mdtprs/mdtprs.h"
#include "text/cp932.h"

// How names become file names: as asked where names are made by their
// reading; as bytes elsewhere (Windows).
[[nodiscard]] NameCoding file_name_coding(NameCoding asked);

// "mdt", "prs", "unknown".
[[nodiscard]] const char* format_name(mdtprs_format f);

// The member name's bytes.
[[nodiscard]] std::string member_bytes(const mdtprs_member& m);

// The name as text: its UTF-8 reading where it has one, else its bytes.
[[nodiscard]] std::string member_text(const mdtprs_member& m);

// The name as a listing or a test line shows it: its text, with \x
// escapes.
[[nodiscard]] std::string listed_name(const mdtprs_member& m);

// The JSON fields "name" (the reading, else the bytes escaped) and
// "name_hex", added to `j`.
void add_json_name(nlohmann::ordered_json& j, const mdtprs_member& m);

// An oddity as test --json gives it: of member `m` (at `index`: itself, or
// the earlier member of its name), or of the archive as a whole (`m` null).
[[nodiscard]] nlohmann::ordered_json json_oddity(const mdtprs_member* m, int64_t index,
                                                 const std::string& what);

// The member's flags by name, in the order rows give them: refused,
// duplicate, short, negative, raw-name (where `raw_name` tells it) and
// meets-reading; as a JSON array, or joined by commas after `line` ("-"
// for none).
[[nodiscard]] nlohmann::ordered_json json_flags(const mdtprs_member& m);
void add_flag_list(std::string& line, const mdtprs_member& m, bool raw_name);
