/*
 * Turns the command line into a PackOptions for one of two jobs: options come first, then the
 * archive, then operands whose meaning depends on whether --from was given. Usage errors go
 * through one helper that reports them and points to --help. Only the strings are checked here; no
 * file is looked at.
 */
#include "pack_options.h"

#include <cstdio>
#include <cstring>

#include "pack_report.h"

namespace {

void print_usage(FILE* to, const char* program) {
    (void)std::fprintf(to,
                 "usage: %s [-v] ARCHIVE FILE...\n"
                 "       %s [-v] --from ORIGINAL ARCHIVE [DIR]\n"
                 "The first form packs the FILEs, in the order given, into a new ARCHIVE.\n"
                 "The second rebuilds ORIGINAL into ARCHIVE, replacing each member whose\n"
                 "file in DIR (the current folder when omitted) differs from it.\n"
                 "  -v         one line per member on standard output\n"
                 "  --help     this text\n"
                 "  --version  the program's name and version\n",
                 program, program);
}

OptionsParse refuse(const char* program, const char* what, const char* reason) {
    pack_report(what, reason);
    (void)std::fprintf(stderr, "Try '%s --help'.\n", program);
    return OptionsParse::REFUSED;
}

}  // namespace

OptionsParse parse_pack_options(int argc, char** argv, const char* program, const char* version,
                                PackOptions& o) {
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) {
            ++i;
            break;
        }
        // The first argument that is no option ends the options, so in "A -v" the -v is an
        // operand. An empty argument also stops here, before a[1] is read.
        if (a[0] != '-' || a[1] == '\0') {
            break;  // "-" is a name like any other
        }
        if (std::strcmp(a, "-v") == 0) {
            o.verbose = true;
        } else if (std::strcmp(a, "--help") == 0) {
            print_usage(stdout, program);
            return OptionsParse::DONE;
        } else if (std::strcmp(a, "--version") == 0) {
            (void)std::printf("%s %s\n", program, version);
            return OptionsParse::DONE;
        } else if (std::strcmp(a, "--from") == 0) {
            if (i + 1 >= argc) {
                return refuse(program, a, "needs the original archive");
            }
            // Takes the next argument whatever it looks like, even with a leading dash; a second
            // --from replaces the first.
            o.original = argv[++i];
        } else {
            return refuse(program, a, "unknown option");
        }
    }
    // Counts the archive too: for "PROGRAM -v A x y", argc is 5 and i is 2, so left is 3 and
    // file_count becomes 2.
    const int left = argc - i;
    if (left < 1) {
        return refuse(program, "ARCHIVE", "missing");
    }
    o.archive = argv[i];
    if (o.original != nullptr) {
        if (left > 2) {
            return refuse(program, argv[i + 2], "one folder at most after the archive");
        }
        if (left == 2) {
            o.folder = argv[i + 1];
        }
        return OptionsParse::RUN;
    }
    if (left < 2) {
        return refuse(program, "FILE", "missing: name at least one file to pack");
    }
    o.files = argv + i + 1;
    o.file_count = left - 1;
    return OptionsParse::RUN;
}
