/*
 * Sends a run's data to standard output in order with the messages, and frames a JSON array piece
 * by piece.
 */
#include "mdtprs/data_output.h"

#include <cstdio>

#include "console/standard_output.h"
#include "mdtprs/messages.h"

void write_data(const std::string& s) {
    messages_flush();  // what was said before stays before
    (void)std::fwrite(s.data(), 1, s.size(), stdout);
}

bool data_reached() {
    return standard_output_reached();
}

JsonRun json_run_begin(bool on) {
    if (on) {
        write_data("[");
    }
    return JsonRun{on, true};
}

void json_run_element(JsonRun& r, const std::string& element) {
    // The separator comes before the element, so no comma follows the last one.
    write_data((r.first ? "\n" : ",\n") + element);
    r.first = false;
}

void json_run_end(const JsonRun& r) {
    if (r.on) {
        write_data("\n]\n");
    }
}
