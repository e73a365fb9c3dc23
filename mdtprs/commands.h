// The commands of mdtprs, each a run over its operands that returns the
// exit status: 0 done, 1 refused input or an oddity found, 2 a write
// failure.
#pragma once

#include "io/status.h"
#include "mdtprs/options.h"

// The worse of two statuses: a write failure over a refusal over done.
[[nodiscard]] inline Status worse(Status a, Status b) {
    return a > b ? a : b;
}

[[nodiscard]] Status identify_command(const MdtprsOptions& o);
[[nodiscard]] Status list_command(const MdtprsOptions& o);
[[nodiscard]] Status test_command(const MdtprsOptions& o);
[[nodiscard]] Status extract_command(const MdtprsOptions& o);
[[nodiscard]] Status cat_command(const MdtprsOptions& o);
[[nodiscard]] Status create_command(const MdtprsOptions& o);
[[nodiscard]] Status rebuild_command(const MdtprsOptions& o);
