// Pieces of the JSON documents mdtprs writes as it goes (one document per
// run, written element by element so that memory does not follow the
// archive): each element an object built by nlohmann-json, bytes as hex.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// `j` as compact text; bytes that are no UTF-8 become U+FFFD (the hex form
// beside them keeps them).
[[nodiscard]] std::string json_dump(const nlohmann::ordered_json& j);

// An object's text without its closing brace, for an element whose last
// field, an array, is written member by member after it: `j` then
// ,"`array`":[.
[[nodiscard]] std::string json_open_array(const nlohmann::ordered_json& j, const char* array);

// The field `key` of a path, and where the path is no UTF-8 the field
// `key`_hex beside it with its bytes.
void add_json_path(nlohmann::ordered_json& j, const std::string& key, const std::string& path);

// Bytes as lower-case hex digits, two a byte.
[[nodiscard]] std::string hex_of(const std::string& bytes);
