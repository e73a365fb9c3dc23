#pragma once

// The invocation name for the usage text; a missing or empty argv[0] gives
// the program's own name instead.
[[nodiscard]] inline const char* program_name(int argc, char** argv, const char* fallback) {
    return (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') ? argv[0] : fallback;
}
