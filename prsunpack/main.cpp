// prsunpack ARCHIVE: extracts a PRS archive into the current directory.
#include "platform.h"
#include "program_name.h"
#include "standard_output.h"
#include "unpack_messages.h"
#include "unpack_prs.h"

int main(int argc, char** argv) {
    if (!platform_prepare_process()) {
        return STATUS_WRITE_FAILED;  // nowhere safe to write a listing
    }
    if (argc < 2) {
        emit_message(MSG_USAGE_PRS, program_name(argc, argv, "prsunpack"));
        return STATUS_REFUSED;
    }
    // Further arguments are ignored.
    return finish_standard_output(unpack_prs_archive(argv[1]), report_lost_listing);
}
