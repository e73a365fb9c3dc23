#include "messages.h"

#include <cstdio>

#include "progress.h"
#include "shown_name.h"

namespace {

bool g_quiet = false;

void say(const std::string& archive, const std::string& member, const std::string& reason) {
    progress_clear();  // a message stands on a line of its own
    (void)std::fflush(stdout);
    std::string line = "mdtprs: ";
    if (!archive.empty()) {
        line += shown_name(archive) + ": ";
    }
    if (!member.empty()) {
        line += shown_name(member) + ": ";
    }
    line += reason + "\n";
    (void)std::fputs(line.c_str(), stderr);
}

}  // namespace

void messages_quiet(bool quiet) {
    g_quiet = quiet;
}

void say_error(const std::string& archive, const std::string& member, const std::string& reason) {
    say(archive, member, reason);
}

void say_notice(const std::string& archive, const std::string& member,
                const std::string& reason) {
    if (!g_quiet) {
        say(archive, member, reason);
    }
}

void say_usage(const std::string& reason) {
    (void)std::fprintf(stderr, "mdtprs: %s\nTry 'mdtprs --help' for more information.\n",
                       reason.c_str());
}
