// What both fuzz targets share: a scratch directory of the process's own,
// the input written there as the archive, and the checks made after each run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "io_buffers.h"

struct FuzzScratch {
    std::string root;     // holds the archive, the sentinel and the working directory
    std::string archive;  // root/ARCHIVE
    std::string cwd;      // root/cwd, where members are written
    int home = -1;        // the directory the process started in
};

// Made once per process.
const FuzzScratch& fuzz_scratch();

// Writes the input as the archive, empties the working directory and
// enters it for the run. Returns the buffers to run with.
IoBuffers fuzz_prepare(const uint8_t* data, size_t size);

// Returns to the starting directory and checks what a run left: a status of
// 0, 1 or 2; nothing but plain files in the working directory, each named in
// `allowed` and no longer than its limit; nothing changed beside it. Aborts on any violation, so that the
// fuzzer records the input.
void fuzz_check(int status, const std::map<std::string, int64_t>& allowed);

// fuzz_support.cpp also defines LLVMFuzzerInitialize for both targets.
