// prspack: packs files into a new PRS archive, or rebuilds an original
// archive with the members whose files were edited replaced.
#include "pack_prs.h"
#include "pack_options.h"
#include "pack_platform.h"
#include "pack_report.h"
#include "platform.h"
#include "rebuild_prs.h"

int main(int argc, char** argv) {
    platform_prepare_process();
    argv = platform_pack_arguments(argc, argv);
    pack_report_program("prspack");
    PackOptions o;
    switch (parse_pack_options(argc, argv, "prspack", UNPACK_VERSION, o)) {
    case OptionsParse::DONE:
        return pack_finish(PACK_OK);
    case OptionsParse::REFUSED:
        return PACK_REFUSED;
    case OptionsParse::RUN:
        break;
    }
    const PrsPackBuffers b = default_prs_pack_buffers();
    return pack_finish(o.original != nullptr ? rebuild_prs_archive(o, b) : pack_prs_archive(o, b));
}
