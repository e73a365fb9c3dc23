// mdtpack: packs files into a new MDT/PAR archive, or rebuilds an original
// archive with the members whose files were edited replaced.
#include "archive/identify.h"
#include "cli/pack_main.h"
#include "pack/pack_formats.h"

int main(int argc, char** argv) {
    return pack_main(argc, argv, "mdtpack", PROGRAM_VERSION, MDT_PACK_FORMAT,
                     file_identifies_as);
}
