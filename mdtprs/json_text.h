// Pieces of the JSON documents mdtprs writes as it goes (one document per
// run, written member by member so that memory does not follow the
// archive): strings escaped by nlohmann-json, bytes as hex.
#pragma once

#include <cstddef>
#include <string>

// `text` as a JSON string; bytes that are no UTF-8 become U+FFFD (the
// hex form beside it keeps them).
[[nodiscard]] std::string json_text(const std::string& text);

// The JSON field `key` of a path, and where the path is no UTF-8 the field
// `key`_hex beside it with its bytes.
[[nodiscard]] std::string json_path_fields(const std::string& key, const std::string& path);

// Bytes as lower-case hex digits, two a byte.
[[nodiscard]] std::string hex_of(const std::string& bytes);
