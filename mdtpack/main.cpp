// mdtpack: packs files into a new MDT/PAR archive, or rebuilds an original
// archive with the members whose files were edited replaced.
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
        return pack_finish(PACK_OK);
    case OptionsParse::REFUSED:
        return PACK_REFUSED;
    case OptionsParse::RUN:
        break;
    }
    const MdtPackBuffers b = default_mdt_pack_buffers();
    return pack_finish(o.original != nullptr ? rebuild_mdt_archive(o, b) : pack_mdt_archive(o, b));
}
