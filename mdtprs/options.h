// What one run of mdtprs is asked to do, as its command line gave it.
#pragma once

#include <string>
#include <vector>

#include "include/mdtprs/mdtprs.h"
#include "text/cp932.h"

enum class Progress { AUTO, ON, OFF };

struct MdtprsOptions {
    bool json = false;
    bool raw_names = false;      // list: names as bytes
    bool bytes = false;          // list: a terminal's table in exact bytes
    bool keep = false;           // extract -k
    bool quiet = false;          // -q: no notices
    bool each = false;           // extract/list --each
    bool verbose = false;        // create/rebuild/extract -v
    bool force = false;          // create/rebuild -f; cat -f: to a terminal too
    bool add = false;            // rebuild --add
    bool match_case = false;     // list/extract/cat --match-case
    std::string dir;             // extract -C
    mdtprs_format format = MDTPRS_FORMAT_UNKNOWN;  // --format; UNKNOWN: identified
    NameCoding names = NameCoding::UTF8;
    Progress progress = Progress::AUTO;
    std::vector<std::string> operands;
};
