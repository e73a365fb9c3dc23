#include "mdtprs/messages.h"

#include <cstdio>
#include <string>

#include "console/pack_texts.h"
#include "mdtprs/progress.h"
#include "text/shown_name.h"

namespace {

bool g_quiet = false;
// Messages not yet written: a million notices are a million lines, which
// cost a write each where standard error has no buffer of its own.
std::string g_pending;
constexpr size_t PENDING_MAX = size_t{64} * 1024;

// Every line mdtprs says begins here: off the progress line, after the
// data written so far.
void begin_line() {
    progress_clear();  // a message stands on a line of its own
    (void)std::fflush(stdout);
    g_pending += "mdtprs: ";
}

void end_line(const std::string& reason) {
    g_pending += reason;
    g_pending += '\n';
    if (g_pending.size() >= PENDING_MAX) {
        messages_flush();
    }
}

void say(const std::string& archive, const std::string& member, const std::string& reason) {
    begin_line();
    if (!archive.empty()) {
        g_pending += shown_name(archive) + ": ";
    }
    if (!member.empty()) {
        g_pending += shown_name(member) + ": ";
    }
    end_line(reason);
}

}  // namespace

void messages_flush() {
    if (!g_pending.empty()) {
        (void)std::fwrite(g_pending.data(), 1, g_pending.size(), stderr);
        (void)std::fflush(stderr);
        g_pending.clear();
    }
}

void messages_quiet(bool quiet) {
    g_quiet = quiet;
}

void say_error(const std::string& archive, const std::string& member, const std::string& reason) {
    say(archive, member, reason);
}

void say_cut_short(const std::string& archive, const std::string& member, int64_t got,
                   int64_t expected) {
    say_error(archive, member,
              "cut short: " + std::to_string(got) + " of " + std::to_string(expected) +
                  " bytes written");
}

void say_notice(const std::string& archive, const std::string& member,
                const std::string& reason) {
    if (!g_quiet) {
        say(archive, member, reason);
    }
}

void say_about(const std::string& what, const std::string& reason) {
    begin_line();
    g_pending += shown_name(what) + ": ";
    end_line(reason);
}

void say_usage(const std::string& line, const std::string& command) {
    messages_flush();
    const std::string program = command.empty() ? "mdtprs" : "mdtprs " + command;
    (void)std::fprintf(stderr, "%s\n%s\n", line.c_str(), pack_usage_hint(program.c_str()).c_str());
}
