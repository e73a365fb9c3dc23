/*
 * Turns argv into a PackOptions in two passes. The first goes left to right, setting flags at once
 * and collecting everything else as operands; the second moves the operands to the end of argv and
 * gives them roles, which depend on whether an original was named. Errors and answered requests
 * end the parse early, leaving the options partly filled, so only RUN means they are complete.
 * Strings are not copied: the options point into argv, which must outlive them.
 */
#include "cli/pack_command_line.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "console/pack_report.h"

namespace {

void print_usage(FILE* to, const char* program) {
    (void)std::fprintf(to,
                 "usage: %s [-v] [-f] ARCHIVE FILE...\n"
                 "       %s [-v] [-f] [--add] --from ORIGINAL ARCHIVE [DIR]\n"
                 "The first form packs the FILEs, in the order given, into a new ARCHIVE.\n"
                 "The second rebuilds ORIGINAL into ARCHIVE, replacing each member whose\n"
                 "file in DIR (the current folder when omitted) differs from it.\n"
                 "An existing ARCHIVE is replaced only when it is an archive of this\n"
                 "format (or ORIGINAL itself); -f replaces any regular file.\n"
                 "  -v, --verbose  one line per member on standard output\n"
                 "  -f, --force    replace an ARCHIVE that is not an archive\n"
                 "  --add          with --from: DIR's files that stand for no member are\n"
                 "                 appended as new members, in name order\n"
                 "  -h, --help     this text\n"
                 "  --version      the program's name and version\n",
                 program, program);
}

// Prints the error and always yields REFUSED, so a caller can report and leave in one return
// statement.
OptionsParse refuse(const char* program, const char* what, PackEventKind kind) {
    PackPrinter p;
    p.program = program;
    pack_print_usage_error(p, kind, what);
    return OptionsParse::REFUSED;
}

}  // namespace

OptionsParse parse_pack_options(int argc, char** argv, const char* program, const char* version,
                                PackOptions& o) {
    std::vector<char*> operands;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        char* a = argv[i];
        // An empty argument is an operand too, as its first character is not a dash.
        if (options_end || a[0] != '-' || a[1] == '\0') {
            operands.push_back(a);  // "-" is a name like any other
            continue;
        }
        if (std::strcmp(a, "--") == 0) {
            options_end = true;
        } else if (std::strcmp(a, "--verbose") == 0) {
            o.verbose = true;
        } else if (std::strcmp(a, "--force") == 0) {
            o.force = true;
        } else if (std::strcmp(a, "--add") == 0) {
            o.add = true;
        } else if (std::strcmp(a, "--help") == 0) {
            print_usage(stdout, program);
            return OptionsParse::DONE;
        } else if (std::strcmp(a, "--version") == 0) {
            (void)std::printf("%s %s\n", program, version);
            return OptionsParse::DONE;
        } else if (std::strcmp(a, "--from") == 0) {
            if (i + 1 >= argc) {
                return refuse(program, a, PackEventKind::USAGE_NEEDS_ORIGINAL);
            }
            // Takes the next argument whatever it looks like, even one starting with a dash, and
            // the increment keeps the loop from reading it again. A repeated option overrides the
            // earlier one.
            o.original = argv[++i];
        } else if (std::strncmp(a, "--from=", 7) == 0) {
            if (a[7] == '\0') {
                return refuse(program, "--from", PackEventKind::USAGE_NEEDS_ORIGINAL);
            }
            o.original = a + 7;
        } else if (a[1] == '-') {
            // Must follow the known long names and come before the bundle loop, which would
            // otherwise read the second dash as a letter.
            return refuse(program, a, PackEventKind::USAGE_UNKNOWN_OPTION);
        } else {
            for (const char* c = a + 1; *c != '\0'; ++c) {
                if (*c == 'v') {
                    o.verbose = true;
                } else if (*c == 'f') {
                    o.force = true;
                } else if (*c == 'h') {
                    print_usage(stdout, program);
                    return OptionsParse::DONE;
                } else {
                    // Names just the offending letter: -vxf reports -x, after v has already taken
                    // effect.
                    const char option[3] = {'-', *c, '\0'};
                    return refuse(program, option, PackEventKind::USAGE_UNKNOWN_OPTION);
                }
            }
        }
    }
    // The operands, in their order, after the options.
    const int first = argc - static_cast<int>(operands.size());
    // Overwriting argv loses no operand, since the vector holds their pointers. With "-f out a b",
    // argc is 5 and first is 2, so out, a and b fill slots 2 to 4.
    for (size_t k = 0; k < operands.size(); ++k) {
        argv[first + static_cast<int>(k)] = operands[k];
    }
    const int left = static_cast<int>(operands.size());
    if (left < 1) {
        return refuse(program, "ARCHIVE", PackEventKind::USAGE_MISSING);
    }
    o.archive = argv[first];
    if (o.add && o.original == nullptr) {
        return refuse(program, "--add", PackEventKind::USAGE_NEEDS_ORIGINAL);
    }
    if (o.original != nullptr) {
        if (left > 2) {
            return refuse(program, argv[first + 2], PackEventKind::USAGE_ONE_FOLDER);
        }
        if (left == 2) {
            // Without a second operand the folder keeps the value it came in with.
            o.folder = argv[first + 1];
        }
        return OptionsParse::RUN;
    }
    if (left < 2) {
        return refuse(program, "FILE", PackEventKind::USAGE_NO_FILE);
    }
    // A view into the reordered argv, just past the archive: in the example above it starts at
    // slot 3 and counts 2.
    o.files = argv + first + 1;
    o.file_count = left - 1;
    return OptionsParse::RUN;
}
