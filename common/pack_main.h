// What both packers' entries do around their format's work: prepare the
// process, take the command line, run the chosen job and see its listing out.
#pragma once

#include "pack_options.h"
#include "pack_status.h"

struct PackProgram {
    const char* name;     // "mdtpack", the PROGRAM of every message
    const char* version;  // for --version
    PackStatus (*create)(const PackOptions& o);   // PROGRAM ARCHIVE FILE...
    PackStatus (*rebuild)(const PackOptions& o);  // PROGRAM --from ORIGINAL ARCHIVE [DIR]
};

// The process's exit status.
[[nodiscard]] int pack_main(int argc, char** argv, const PackProgram& program);
