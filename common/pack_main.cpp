#include "pack_main.h"

#include "pack_platform.h"
#include "pack_report.h"
#include "platform.h"  // platform_prepare_process

int pack_main(int argc, char** argv, const PackProgram& program) {
    platform_prepare_process();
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
    return pack_finish(o.original != nullptr ? program.rebuild(o) : program.create(o));
}
