// The packers' messages: English, on standard error, each
// "PROGRAM: WHAT: reason", WHAT naming the file, member or archive concerned.
#pragma once

// Sets the PROGRAM of every later message.
void pack_report_program(const char* program);

void pack_report(const char* what, const char* reason);

// The same with the system's text for `error` after the reason.
void pack_report_error(const char* what, const char* reason, int error);
