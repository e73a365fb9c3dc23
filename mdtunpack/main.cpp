// mdtunpack ARCHIVE: extracts an MDT/PAR archive into the current directory.
#include "console/program_name.h"
#include "console/standard_output.h"
#include "console/unpack_messages.h"
#include "mdtunpack/unpack_mdt.h"
#include "system/platform.h"

int main(int argc, char** argv) {
    if (!platform_prepare_process()) {
        return STATUS_WRITE_FAILED;  // nowhere safe to write a listing
    }
    if (argc < 2) {
        emit_message(MSG_USAGE_MDT, program_name(argc, argv, "mdtunpack"));
        return STATUS_REFUSED;
    }
    // Further arguments are ignored.
    return finish_standard_output(unpack_mdt_archive(argv[1]), report_lost_listing);
}
