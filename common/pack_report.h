// The packers' messages: English, on standard error, each
// "PROGRAM: WHAT: reason", WHAT naming the file, member or archive concerned.
#pragma once

// Sets the PROGRAM of every later message.
void pack_report_program(const char* program);

void pack_report(const char* what, const char* reason);

// The same with the system's text for `error` after the reason.
void pack_report_error(const char* what, const char* reason, int error);

// A -v line on standard output: the member's name and length, and for a
// rebuild `how` ("kept" or "replaced"; nullptr for a new archive).
void pack_list(const char* name, long long length, const char* how);

// The run's status once standard output is flushed: a listing that was lost
// makes a run that had succeeded a write failure, reported here.
[[nodiscard]] int pack_finish(int status);
