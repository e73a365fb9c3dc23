/*
 * Writes the packers' messages to standard error and their listing to standard output, flushing
 * the listing before each message to keep the two in order.
 */
#include "pack_report.h"

#include <cstdio>

#include "pack_platform.h"

namespace {

const char* g_program = "pack";

}  // namespace

void pack_report_program(const char* program) {
    // Only the pointer is kept, so the string must outlive every later message.
    g_program = program;
}

void pack_report(const char* what, const char* reason) {
    (void)std::fflush(stdout);  // -v lines stand before the message in one file
    (void)std::fprintf(stderr, "%s: %s: %s\n", g_program, what, reason);
}

void pack_list(const char* name, long long length, const char* how) {
    if (how == nullptr) {
        (void)std::printf("%s %lld\n", name, length);
    } else {
        (void)std::printf("%s %lld %s\n", name, length, how);
    }
}

int pack_finish(int status) {
    // ferror also catches a write that failed earlier, when this last flush has nothing left to
    // lose.
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (lost && status == 0) {
        pack_report("standard output", "cannot be written");
        return 2;
    }
    return status;
}

void pack_report_error(const char* what, const char* reason, int error) {
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "%s: %s: %s: %s\n", g_program, what, reason,
                       platform_error_text(error));
}
