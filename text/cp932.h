// Member names between code page 932 (the archives' Shift-JIS bytes) and
// UTF-8, by a table of our own (cp932_table.inc, made by
// tools/make-cp932-table), so that the static build needs no iconv module.
// Only readings that pack back to the same bytes are given: a name read to
// UTF-8 and written back is the name it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The UTF-8 reading of `len` bytes of code page 932. False, `out` then
// unspecified, where some byte or pair has no reading: a lead byte without
// its second byte, an unassigned code, a code whose character packs back
// to another code, or one of 80, a0, fd-ff.
[[nodiscard]] bool cp932_to_utf8(const uint8_t* bytes, size_t len, std::string& out);

// The code page 932 bytes of UTF-8 text. False where the text is no valid
// UTF-8 or holds a character code page 932 lacks.
[[nodiscard]] bool utf8_to_cp932(const std::string& text, std::string& out);

// How member names are given to the file system and shown.
enum class NameCoding {
    RAW,    // the archive's bytes as they stand (what the unpackers write)
    UTF8,   // read from code page 932 to UTF-8, where the name has a reading
};

// The file name for a member name: its UTF-8 reading (UTF8, where it has
// one), else its bytes. `read` tells whether a reading was used.
[[nodiscard]] std::string name_for_file(const uint8_t* name, size_t len, NameCoding coding,
                                        bool* read = nullptr);

// Whether a member name has no file of its own in `coding`: in UTF8, a
// name with no reading keeps its bytes, and where those bytes are UTF-8
// that code page 932 holds they are the file of another name's reading
// (e3 80 80 is the reading of 81 40). Told from the name alone, so that
// extract passes it over whatever else the archive holds; false in RAW,
// where every name is its own bytes.
[[nodiscard]] bool name_meets_reading(const uint8_t* name, size_t len, NameCoding coding);
