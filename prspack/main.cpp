// prspack: packs files into a new PRS archive, or rebuilds an original
// archive with the members whose files were edited replaced.
#include "archive/identify.h"
#include "cli/pack_main.h"
#include "pack/pack_formats.h"

int main(int argc, char** argv) {
    return pack_main(argc, argv, "prspack", PROGRAM_VERSION, PRS_PACK_FORMAT,
                     file_identifies_as);
}
