#include "console/pack_report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "system/platform.h"
#include "text/shown_name.h"

namespace {

const char* g_program = "pack";
NameCoding g_list_names = NameCoding::RAW;

}  // namespace

void pack_report_program(const char* program) {
    g_program = program;
}

const char* pack_program_name() {
    return g_program;
}

void pack_report(const char* what, const char* reason) {
    (void)std::fflush(stdout);  // -v lines stand before the message in one file
    (void)std::fprintf(stderr, "%s: %s: %s\n", g_program, shown_name(what).c_str(), reason);
}

void pack_report_error(const char* what, const char* reason, int error) {
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "%s: %s: %s: %s\n", g_program, shown_name(what).c_str(), reason,
                       platform_error_text(error));
}

void pack_list_names(NameCoding coding) {
    g_list_names = coding;
}

void pack_list(const char* name, long long length, const char* how) {
    const std::string shown =
        name_for_file(reinterpret_cast<const uint8_t*>(name), std::strlen(name), g_list_names);
    if (how == nullptr) {
        (void)std::printf("%s %lld\n", shown.c_str(), length);
    } else {
        (void)std::printf("%s %lld %s\n", shown.c_str(), length, how);
    }
}

void pack_report_lost_output() {
    pack_report("standard output", "cannot be written");
}

void pack_report_lost_progress() {
    pack_report("standard error", "cannot be written");
}
