// The end of a run's use of standard output, where listings go: a line
// that never reached it fails a run that had succeeded.
#pragma once

#include "io/status.h"

// Flushes standard output; true if everything printed so far reached it.
[[nodiscard]] bool standard_output_reached();

// The run's status once standard output is flushed. If a line was lost and
// the run had not already failed, `report_loss` says so and the run fails
// with STATUS_WRITE_FAILED; a run that failed keeps its own status and
// message.
[[nodiscard]] Status finish_standard_output(Status status, void (*report_loss)());
