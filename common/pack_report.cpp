#include "pack_report.h"

#include <cstdio>

#include "pack_platform.h"

namespace {

const char* g_program = "pack";

}  // namespace

void pack_report_program(const char* program) {
    g_program = program;
}

void pack_report(const char* what, const char* reason) {
    (void)std::fflush(stdout);  // -v lines stand before the message in one file
    (void)std::fprintf(stderr, "%s: %s: %s\n", g_program, what, reason);
}

void pack_report_error(const char* what, const char* reason, int error) {
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "%s: %s: %s: %s\n", g_program, what, reason,
                       platform_error_text(error));
}
