// The progress line on standard error while a long job runs: bytes done of
// the total, the rate and the time left, redrawn at most 10 times a
// second. Shown only for a job of more than 64 MiB, and only where
// standard error is a terminal unless --progress forces it.
#pragma once

#include <cstdint>

#include "mdtprs/options.h"

void progress_begin(Progress mode, int64_t total);
void progress_update(int64_t done);  // cheap: the clock is looked at now and then
// The line removed; false if any drawing of it since progress_begin did not
// reach standard error (closed, full): a lost progress line, which fails a
// run as a lost listing does.
[[nodiscard]] bool progress_end();
void progress_clear();               // the line removed until the next redraw
