// The packers' English words for each event of a packing run: one table,
// read by the packers' printer (pack_report.h) and by any caller that
// needs an event's text. Nothing here prints.
#pragma once

#include <string>

#include "pack/pack_event.h"

struct PackText {
    const char* reason;   // what is said after "PROGRAM: WHAT: "
    bool with_error;      // the system's text of the error follows
    const char* subject;  // WHAT for an event about no file, else nullptr
};

[[nodiscard]] const PackText& pack_text(PackEventKind kind);

// WHAT of the message of `e`: the table's subject, else the file, else
// the member concerned; "" for none.
[[nodiscard]] const char* pack_event_what(const PackEvent& e);

// The reason of the message of `e`: the table's, followed by ": " and the
// system's text of the event's error where the table says so.
[[nodiscard]] std::string pack_event_reason(const PackEvent& e);

// The word after a rebuild's -v line ("kept"); nullptr for a new archive's.
[[nodiscard]] const char* pack_how_text(PackHow how);

// The hint after a usage error: "Try 'PROGRAM --help'."
[[nodiscard]] std::string pack_usage_hint(const char* program);
