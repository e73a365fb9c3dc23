// mdtunpack ARCHIVE: extracts an MDT/PAR archive into the current directory.
#include "exit_status.h"
#include "mdt_walker.h"
#include "messages.h"
#include "program_name.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        emit_message(MSG_USAGE_MDT, program_name(argc, argv, "mdtunpack"));
        return STATUS_INPUT_ERROR;
    }
    return unpack_mdt_archive(argv[1]);  // further arguments are ignored
}
