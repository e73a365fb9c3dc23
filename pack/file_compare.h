// A rebuild's question for each member with a file: does the file hold
// exactly the bytes the unpacker writes for it? The member is read into a
// comparing sink, and its bytes are compared with the file's as they come.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/byte_sink.h"
#include "pack/input_files.h"
#include "pack/pack_options.h"
#include "system/no_copy.h"

// The file being compared; closed when it goes out of scope.
struct FileCompare : NoCopy {
    ~FileCompare();

    int fd = -1;
    const PackOptions* options = nullptr;
    const PackInput* input = nullptr;
    uint8_t* file_buf = nullptr;  // the file's bytes are read here
    size_t file_cap = 0;
    bool differs = false;
    bool failed = false;  // the file could not be read (told)
};

enum class MatchResult { MATCHES, DIFFERS, UNREADABLE };

// Opens the input (false, told, if it cannot be) and makes `sink` the
// comparing sink: the member's bytes are placed in `buf`, the file's read
// into `file_buf`. The sink stops the reading once the answer is "differs".
[[nodiscard]] bool compare_begin(const PackOptions& o, FileCompare& c, const PackInput& input,
                                 uint8_t* buf, size_t cap, uint8_t* file_buf, size_t file_cap,
                                 ByteSink& sink);

// The member's bytes are all given: the file must end there too.
[[nodiscard]] MatchResult compare_end(FileCompare& c, ByteSink& sink);
