// prsunpack ARCHIVE: extracts a PRS archive into the current directory.
#include "exit_status.h"
#include "messages.h"
#include "platform.h"
#include "program_name.h"
#include "prs_extractor.h"

int main(int argc, char** argv) {
    platform_prepare_process();
    if (argc < 2) {
        emit_message(MSG_USAGE_PRS, program_name(argc, argv, "prsunpack"));
        return STATUS_INPUT_ERROR;
    }
    // Further arguments are ignored.
    return finish_standard_output(unpack_prs_archive(argv[1]));
}
