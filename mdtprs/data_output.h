// Standard output, which carries data only: lines as they are made, and
// the one JSON document of a run (an array, one element per operand),
// written element by element so that memory does not follow the archives.
#pragma once

#include <string>

// Writes `s` to standard output, the messages held written first.
void write_data(const std::string& s);

// Whether everything written to standard output so far reached it.
[[nodiscard]] bool data_reached();

struct JsonRun {
    bool on = false;
    bool first = true;
};

// "[" where `on` (--json).
[[nodiscard]] JsonRun json_run_begin(bool on);
// One element of the array.
void json_run_element(JsonRun& r, const std::string& element);
// "]" where the run is on.
void json_run_end(const JsonRun& r);
