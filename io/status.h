#pragma once

// What each program returns to its caller, and what every run of the core
// gives back.
enum Status : int {
    STATUS_OK = 0,
    // Refused input: usage, an archive that cannot be opened or read as its
    // format, names, inputs, limits, an original that cannot be rebuilt.
    STATUS_REFUSED = 1,
    // A file could not be written: a member file not created, written or
    // closed; an archive not written, synced or renamed; standard output lost.
    STATUS_WRITE_FAILED = 2,
};
