// What both packers' entries do around their format's work: prepare the
// process, take the command line, run the chosen job through the driver
// with the packers' printer and see its listing out.
#pragma once

#include "pack/pack_format.h"
#include "pack/pack_options.h"

// The process's exit status. `program` ("mdtpack") is the PROGRAM of every
// message, `version` is for --version; `identifies` tells an existing
// ARCHIVE for an archive of the format (identify's rule, from above).
[[nodiscard]] int pack_main(int argc, char** argv, const char* program, const char* version,
                            const PackFormat& format, ArchiveIdentifies identifies);
