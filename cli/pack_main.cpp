#include "cli/pack_main.h"

#include <new>

#include "cli/pack_command_line.h"
#include "console/pack_report.h"
#include "pack/pack_driver.h"
#include "system/platform.h"

int pack_main(int argc, char** argv, const char* program, const char* version,
              const PackFormat& format, ArchiveIdentifies identifies) {
    if (!platform_prepare_process()) {
        return STATUS_WRITE_FAILED;  // nowhere safe to write a listing
    }
    platform_remove_output_on_signals();
    argv = platform_utf8_arguments(argc, argv);
    PackPrinter printer;
    printer.program = program;
    PackOptions o;
    switch (parse_pack_options(argc, argv, program, version, o)) {
    case OptionsParse::DONE:
        return pack_finish_output(printer, STATUS_OK);
    case OptionsParse::REFUSED:
        return STATUS_REFUSED;
    case OptionsParse::RUN:
        break;
    }
    o.identifies = identifies;
    o.create_hint = true;
    pack_print_to(o, printer);
    // The standard library's one exception: memory that runs out anywhere
    // is a refusal like any other. The output in hand is discarded as the
    // stack unwinds, so nothing is left behind.
    try {
        const Status s =
            o.original != nullptr ? rebuild_archive(o, format) : create_archive(o, format);
        return pack_finish_output(printer, s);
    } catch (const std::bad_alloc&) {
        pack_print(printer, PackEventKind::NO_MEMORY, o.archive);
        return STATUS_REFUSED;
    }
}
