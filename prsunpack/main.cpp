// prsunpack ARCHIVE: extracts a PRS archive into the current directory.
#include "exit_status.h"
#include "messages.h"
#include "program_name.h"
#include "prs_extractor.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        emit_message(MSG_USAGE_PRS, program_name(argc, argv, "prsunpack"));
        return STATUS_INPUT_ERROR;
    }
    return unpack_prs_archive(argv[1]);  // further arguments are ignored
}
