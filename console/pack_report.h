// The packers' messages: English, on standard error, each
// "PROGRAM: WHAT: reason", WHAT naming the file, member or archive concerned
// (quoted with \x escapes where it is empty or holds bytes a terminal
// cannot show).
#pragma once

#include "text/cp932.h"

// Sets the PROGRAM of every later message.
void pack_report_program(const char* program);

// The PROGRAM of messages, also the stem of a temporary file's name.
[[nodiscard]] const char* pack_program_name();

void pack_report(const char* what, const char* reason);

// The same with the system's text for `error` after the reason.
void pack_report_error(const char* what, const char* reason, int error);

// A -v line on standard output: the member's name and length, and for a
// rebuild `how` ("kept" or "replaced"; nullptr for a new archive).
void pack_list(const char* name, long long length, const char* how);

// How -v lines show names: as their bytes (the packers), or read from
// code page 932 as UTF-8 where they can be (mdtprs, as its listings).
void pack_list_names(NameCoding coding);

// The loss of a listing: "PROGRAM: standard output: cannot be written".
void pack_report_lost_output();
// The loss of a progress line: "PROGRAM: standard error: cannot be written"
// (said where standard error may take it again, a full disk that freed).
void pack_report_lost_progress();
