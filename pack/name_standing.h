// Which member a file in a rebuild's folder stands for, and the name a new
// member takes from its file: one rule for the packers, mdtprs and the
// library's callers alike.
//
// A file stands for a member when its name is the member's bytes or the
// member's UTF-8 reading (both forms whatever the run's names, so that a
// folder from either unpacking tool rebuilds with either). Where a file's
// name is one member's bytes and another's reading, the run's names choose:
// the reading for UTF-8 names, the bytes for raw ones, as extraction in that
// mode wrote that file. A stray resembles a member when the two differ only
// by ASCII case, by the other form, or by a backup or copy mark of the
// file's: a trailing "~", ".bak" or ".orig", or " (N)", " - Copy" or
// " - Copy (N)" at the end of the name or of its stem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/input_files.h"
#include "pack/pack_event.h"
#include "text/cp932.h"

struct MemberForms {
    std::string bytes;    // the file of its bytes, as the system names it
    std::string reading;  // the file of its UTF-8 reading; "" where none or the same
};

// The files that may stand for the member `member`, a name the rule allows
// (pack_name_allowed): false where the system cannot name its file.
[[nodiscard]] bool member_forms(const std::string& member, MemberForms& forms);

// The member's side of resembling: its bytes with ASCII letters upper
// case (a Shift-JIS pair's second byte left as it is), written to `key`.
void member_resemblance_key(const uint8_t* name, size_t len, std::string& key);

// A hash of that key, made from the name without building it (the same
// for a key as for its name), so that a walk of millions of members
// builds a key only where a file's hash meets it.
[[nodiscard]] uint32_t resemblance_hash(const uint8_t* name, size_t len);

// The file's side: each key under which it resembles a member (its name
// and its code page 932 form, each with and without a backup or copy mark).
[[nodiscard]] std::vector<std::string> file_resemblance_keys(const std::string& file);

// The create-name rule: the member name for a file called `file` (its
// path's last component). UTF8 converts it to code page 932 and refuses a
// name with no such form; RAW takes its bytes (on Windows its code page
// 932 form, the system's names being wide). The result must be a member
// name of `rule`. False, with the refusal's kind, where it is refused.
[[nodiscard]] bool created_member_name(const char* file, NameCoding coding, NameRule rule,
                                       std::string& name, PackEventKind& refusal);

// Where a raw name is refused: whether its code page 932 form would pass
// (a name mdtprs create takes as UTF-8).
[[nodiscard]] bool create_would_take(const char* file, NameRule rule);
