#include "mdtprs/data_output.h"

#include <cstdio>

#include "mdtprs/messages.h"

void out(const std::string& s) {
    messages_flush();  // what was said before stays before
    (void)std::fwrite(s.data(), 1, s.size(), stdout);
}

JsonRun json_run_begin(bool on) {
    if (on) {
        out("[");
    }
    return JsonRun{on, true};
}

void json_run_element(JsonRun& r, const std::string& element) {
    out((r.first ? "\n" : ",\n") + element);
    r.first = false;
}

void json_run_end(const JsonRun& r) {
    if (r.on) {
        out("\n]\n");
    }
}
