#include "pack_main.h"

#include <new>

#include "pack_platform.h"
#include "pack_report.h"
#include "platform.h"  // platform_prepare_process

int pack_main(int argc, char** argv, const PackProgram& program) {
    platform_prepare_process();
    platform_prepare_packer();
    argv = platform_pack_arguments(argc, argv);
    pack_report_program(program.name);
    PackOptions o;
    switch (parse_pack_options(argc, argv, program.name, program.version, o)) {
    case OptionsParse::DONE:
        return pack_finish(PACK_OK);
    case OptionsParse::REFUSED:
        return PACK_REFUSED;
    case OptionsParse::RUN:
        break;
    }
    // The standard library's one exception: memory that runs out anywhere
    // is a refusal like any other. The output in hand is discarded as the
    // stack unwinds, so nothing is left behind.
    try {
        return pack_finish(o.original != nullptr ? program.rebuild(o) : program.create(o));
    } catch (const std::bad_alloc&) {
        pack_report(o.archive, "not enough memory: nothing was written");
        return PACK_REFUSED;
    }
}
