// What every fuzz target shares: a scratch directory of the process's own,
// the input written there as the archive, and the checks made after each run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "io/io_buffers.h"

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

// Aborts, so that the fuzzer records the input: "fuzz property violated:
// WHAT: NAME" (NAME left out when empty).
[[noreturn]] void fuzz_fail(const char* what, const std::string& name = {});

// A whole file's bytes ("" if it cannot be read), and a whole file written
// (false if any step fails).
std::string fuzz_read_file(const std::string& path);
[[nodiscard]] bool fuzz_write_file(const std::string& path, const void* data, size_t size);

// The names in `dir` ("." and ".." left out), sorted; aborts if it cannot
// be listed.
std::vector<std::string> fuzz_names_in(const std::string& dir);

// fuzz_support.cpp also defines LLVMFuzzerInitialize for every target.
