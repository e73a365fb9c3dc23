/*
 * Flushes standard output and also tests its error flag, which stays set after an earlier failed
 * write.
 */
#include "console/standard_output.h"

#include <cstdio>

bool standard_output_reached() {
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

Status finish_standard_output(Status status, void (*report_loss)()) {
    if (!standard_output_reached() && status == STATUS_OK) {
        report_loss();
        return STATUS_WRITE_FAILED;
    }
    return status;
}
