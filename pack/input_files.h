// The files a packer reads: those named on its command line, checked
// before anything is written (each member's name is the last component of
// its path, taken as bytes, and must be one the unpacker would create),
// and the reading of any input whole, refusing one that changes meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/byte_sink.h"
#include "pack/pack_options.h"
#include "system/platform.h"
#include "text/cp932.h"

struct PackInput {
    std::string path;
    std::string name;  // the member name's bytes
    InputLook look;
};

struct NameRule {
    bool no_spaces;  // PRS: a space would end the name's stem or extension
};
inline constexpr NameRule MDT_NAME_RULE{false};
inline constexpr NameRule PRS_NAME_RULE{true};

// True if the unpacker would create a file of this name (and, with
// `rule.no_spaces`, it has no space).
[[nodiscard]] bool pack_name_allowed(const uint8_t* name, size_t len, NameRule rule);

// Checks every file: a name by the rule, no two of one name, each a regular
// file (looked at, never opened). Tells each refusal; false if any.
[[nodiscard]] bool collect_inputs(const PackOptions& o, NameRule rule,
                                  std::vector<PackInput>& inputs);

// A FILE that is ARCHIVE itself (the same identity, whatever its name) is
// refused, as packing it would read the archive being replaced. Tells
// each; false if any.
[[nodiscard]] bool inputs_apart_from(const PackOptions& o, const std::vector<PackInput>& inputs,
                                     const FileIdentity& archive);

// Looks at `path` as an input (links followed): false, told, unless it
// is a regular file.
[[nodiscard]] bool look_at_input(const PackOptions& o, const char* path, InputLook& look);

// Opens an input for reading, refusing one that is no longer the regular
// file that was looked at; tells the failure. -1 then.
[[nodiscard]] int open_input(const PackOptions& o, const PackInput& input);

enum class InputRead {
    DONE,
    REFUSED,      // unreadable, or not what was looked at by the end (told)
    SINK_FAILED,  // the sink stopped it: its failure is its own to tell
};

// Reads the whole of an open input in pieces of at most `cap` bytes read
// into `buf`, each given to `sink`. An input whose size or stamps differ
// from the look's at the end is refused.
// `on_piece`, where given, is told the size of each piece as it goes.
struct PieceWatch {
    void (*on_piece)(void* context, size_t n) = nullptr;
    void* context = nullptr;
};
[[nodiscard]] InputRead read_input(const PackOptions& o, const PackInput& input, int fd,
                                   uint8_t* buf, size_t cap, ByteSink& sink,
                                   PieceWatch watch = {});
