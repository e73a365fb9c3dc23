// mdtpack: packs files into a new MDT/PAR archive, or rebuilds an original
// archive with the members whose files were edited replaced.
#include <cstdio>

#include "pack_mdt.h"
#include "pack_options.h"
#include "pack_platform.h"
#include "pack_report.h"
#include "platform.h"
#include "rebuild_mdt.h"

int main(int argc, char** argv) {
    platform_prepare_process();
    argv = platform_pack_arguments(argc, argv);
    pack_report_program("mdtpack");
    PackOptions o;
    switch (parse_pack_options(argc, argv, "mdtpack", UNPACK_VERSION, o)) {
    case OptionsParse::DONE:
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? PACK_OK : PACK_WRITE_FAILED;
    case OptionsParse::REFUSED:
        return PACK_REFUSED;
    case OptionsParse::RUN:
        break;
    }
    const MdtPackBuffers b = default_mdt_pack_buffers();
    PackStatus s = o.original != nullptr ? rebuild_mdt_archive(o, b) : pack_mdt_archive(o, b);
    if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && s == PACK_OK) {
        pack_report("standard output", "cannot be written");
        s = PACK_WRITE_FAILED;
    }
    return s;
}
