// The packers' printer: each event of a packing run (pack/pack_event.h) in
// the packers' English (pack_texts.h), on standard error, each
// "PROGRAM: WHAT: reason[: the system's text]", WHAT naming the file,
// member or archive concerned (quoted with \x escapes where it is empty or
// holds bytes a terminal cannot show); each -v line on standard output.
#pragma once

#include "io/status.h"
#include "pack/pack_event.h"
#include "pack/pack_options.h"
#include "text/cp932.h"

struct PackPrinter {
    const char* program = "pack";  // the PROGRAM of every message
    // How -v lines show names: as their bytes (the packers), or read from
    // code page 932 as UTF-8 where they can be (mdtprs, as its listings).
    NameCoding list_names = NameCoding::RAW;
};

// The notify callback; `printer` is a PackPrinter.
void pack_print_event(void* printer, const PackEvent& e);

// Makes `p` the printer of the run's events (notify, listing check, the
// temporary file's stem).
void pack_print_to(PackOptions& o, PackPrinter& p);

// A message of `kind` about `what`, outside a run (the command line).
void pack_print(const PackPrinter& p, PackEventKind kind, const char* what);

// A usage error about `what`, then the hint to --help, on standard error.
void pack_print_usage_error(const PackPrinter& p, PackEventKind kind, const char* what);

// The end of the program's use of standard output: a line lost fails a
// run that had succeeded ("PROGRAM: standard output: cannot be written").
[[nodiscard]] Status pack_finish_output(const PackPrinter& p, Status s);
