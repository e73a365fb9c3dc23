// Builds MDT/PAR and PRS archives byte by byte for tests, examples and
// benchmarks. Names are raw bytes held in std::string.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/reference_coder.h"

using Bytes = std::vector<uint8_t>;

Bytes to_bytes(const std::string& s);
void append(Bytes& to, const Bytes& more);
Bytes concat(std::initializer_list<Bytes> parts);

// Overwrites the 4 bytes at `at` with `value`, little-endian.
void put_le32(Bytes& b, size_t at, int32_t value);

// A 32-byte member header. `name` goes into the 13-byte name field,
// zero-padded; a 13-byte name fills the field with no zero byte.
Bytes mdt_header(const std::string& name, int32_t packed, int32_t unpacked);

// A header and the shortest coding of `content`.
Bytes mdt_member(const std::string& name, const Bytes& content);

// A 1 MiB MDT archive and 4000 bytes beyond, one member A.BIN (4 MiB
// unpacked, packed to the file's end) whose codes put a literal stretch
// that ends near a window's edge, after many short groups, just before
// the 1 MiB mark, where a reader's buffer of that size ends. A decoder
// that takes windows too near its input's end loads past that buffer.
Bytes window_edge_archive();

// PRS pieces. The stem (8) and extension (4) are space-padded; longer
// strings are cut to the field.
Bytes prs_header(uint16_t count, uint16_t data_offset, const std::string& tag = "pra");
Bytes prs_entry(const std::string& stem, const std::string& extension, int32_t length,
                const std::string& tag = "prf");

struct PrsFixtureMember {
    std::string stem;
    std::string extension;
    Bytes content;
};

// Header, one entry per member, then the data records (3 filler bytes and the
// content each) in directory order, from the end of the directory.
Bytes prs_archive(const std::vector<PrsFixtureMember>& members);

// Content like old game data: runs of 2 to 400 equal bytes between literal
// stretches of 1 to 4000 random bytes, from a fixed seed.
Bytes mixed_content(size_t size, uint32_t seed);

// Content of one shape, from a fixed seed: literal stretches of `literal_min`
// to `literal_max` bytes, each differing from the one before it, between
// runs of `run_min` to `run_max` equal bytes (a value the stretch does not
// end with).
struct ContentShape {
    size_t literal_min;
    size_t literal_max;
    size_t run_min;
    size_t run_max;
};
Bytes shaped_content(size_t size, uint32_t seed, const ContentShape& shape);

// The five shapes the benchmarks time, by name: "long_runs" (runs of 256
// to 65536 between 1 to 8 literals), "long_literals" (4000 to 64000
// literals between runs of 2 or 3), "mix" (mixed_content), "short_runs"
// (runs of 2 to 5 between 1 to 3 literals, as 16-colour bitmaps and tile
// maps give), "mix_1_8" (1 to 8 literals, runs of 2 to 8). Empty for any
// other name.
Bytes content_of_shape(const std::string& name, size_t size, uint32_t seed);
inline const char* const CONTENT_SHAPES[] = {"long_runs", "long_literals", "mix", "short_runs",
                                             "mix_1_8"};

[[nodiscard]] bool write_file(const std::string& path, const Bytes& data);
Bytes read_file(const std::string& path);
