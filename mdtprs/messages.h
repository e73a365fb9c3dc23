// What mdtprs says on standard error: "mdtprs: ARCHIVE: MEMBER: reason",
// names shown with \x escapes where a terminal could not show them.
// Standard output carries data only. Messages are held and written
// together: before anything goes to standard output, before a progress
// line is drawn, and when the command ends (messages_flush).
#pragma once

#include <cstdint>
#include <string>

// -q: notices are not said; errors always are.
void messages_quiet(bool quiet);

// An error about a file (MEMBER empty: about the file as a whole).
void say_error(const std::string& archive, const std::string& member, const std::string& reason);

// A notice (a member passed over, a file kept); silenced by -q.
void say_notice(const std::string& archive, const std::string& member, const std::string& reason);

// A member the archive ends within, as extract and cat say it (an error:
// damage is said under -q too).
void say_cut_short(const std::string& archive, const std::string& member, int64_t got,
                   int64_t expected);

// A create's or rebuild's message, as the packers say theirs: WHAT shown
// even where it is empty.
void say_about(const std::string& what, const std::string& reason);

// Writes the messages held.
void messages_flush();

// A usage error: its line as it stands ("mdtprs: --bogus: unknown option")
// and the pointer to the help of `command` ("" for the program's own).
void say_usage(const std::string& line, const std::string& command);
