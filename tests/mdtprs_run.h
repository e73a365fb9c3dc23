// mdtprs run as the suite's programs run it: in a folder of the test's,
// with standard input given or closed, and a time limit of its own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

inline RunResult mdtprs(const std::vector<std::string>& args, const std::string& cwd,
                        std::optional<Bytes> stdin_bytes = std::nullopt) {
    std::vector<std::string> argv = {MDTPRS_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.cwd = cwd;
    o.stdin_bytes = std::move(stdin_bytes);
    o.time_limit_seconds = 60;
    return run_program(MDTPRS_PATH, argv, o);
}
