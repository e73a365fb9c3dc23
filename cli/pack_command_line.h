// The packers' command line:
//   PROGRAM [-v] [-f] ARCHIVE FILE...
//   PROGRAM [-v] [-f] [--add] --from ORIGINAL ARCHIVE [DIR]
// taken as GNU tools take it: options anywhere before "--" (the end of the
// options), short ones bundled (-vf), --from ORIGINAL or --from=ORIGINAL,
// -h or --help, --version.
#pragma once

#include "pack/pack_options.h"

enum class OptionsParse {
    RUN,
    DONE,    // --help or --version was answered: status 0
    REFUSED, // a usage error was reported: status 1
};

// `argv` is reordered: the operands end up in their order after the options.
[[nodiscard]] OptionsParse parse_pack_options(int argc, char** argv, const char* program,
                                              const char* version, PackOptions& o);
