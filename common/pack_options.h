// The packers' command line:
//   PROGRAM [-v] ARCHIVE FILE...
//   PROGRAM [-v] --from ORIGINAL ARCHIVE [DIR]
// with --help, --version and -- (the end of the options).
#pragma once

struct PackOptions {
    bool verbose = false;
    const char* original = nullptr;  // --from: a rebuild
    const char* archive = nullptr;
    char** files = nullptr;          // a new archive: its members' files
    int file_count = 0;
    const char* folder = ".";        // a rebuild: where the edited files are
};

enum class OptionsParse {
    RUN,
    DONE,    // --help or --version was answered: status 0
    REFUSED, // a usage error was reported: status 1
};

[[nodiscard]] OptionsParse parse_pack_options(int argc, char** argv, const char* program,
                                              const char* version, PackOptions& o);
