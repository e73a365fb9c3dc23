#include "cli/pack_main.h"

#include <new>

#include "cli/pack_command_line.h"
#include "console/pack_report.h"
#include "console/standard_output.h"
#include "system/platform.h"

int pack_main(int argc, char** argv, const char* program, const char* version,
              const PackFormat& format, ArchiveIdentifies identifies) {
    if (!platform_prepare_process()) {
        return STATUS_WRITE_FAILED;  // nowhere safe to write a listing
    }
    platform_remove_output_on_signals();
    argv = platform_utf8_arguments(argc, argv);
    pack_report_program(program);
    PackOptions o;
    switch (parse_pack_options(argc, argv, program, version, o)) {
    case OptionsParse::DONE:
        return finish_standard_output(STATUS_OK, pack_report_lost_output);
    case OptionsParse::REFUSED:
        return STATUS_REFUSED;
    case OptionsParse::RUN:
        break;
    }
    o.identifies = identifies;
    // The standard library's one exception: memory that runs out anywhere
    // is a refusal like any other. The output in hand is discarded as the
    // stack unwinds, so nothing is left behind.
    try {
        const Status s =
            o.original != nullptr ? rebuild_archive(o, format) : create_archive(o, format);
        return finish_standard_output(s, pack_report_lost_output);
    } catch (const std::bad_alloc&) {
        pack_report(o.archive, "not enough memory: nothing was written");
        return STATUS_REFUSED;
    }
}
