// A libmdtprs handle for a test's scope: made, and freed however the test
// ends.
#pragma once

#include "include/mdtprs/mdtprs.h"

struct Handle {
    Handle() : h(mdtprs_new()) {}
    ~Handle() { mdtprs_free(h); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    mdtprs_archive* h;
};
