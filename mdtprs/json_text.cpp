/*
 * Turns JSON objects and raw bytes into text for output in pieces; after json_open_array the
 * caller must close both array and object.
 */
#include "mdtprs/json_text.h"

#include "text/shown_name.h"

std::string json_dump(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_open_array(const nlohmann::ordered_json& j, const char* array) {
    std::string s = json_dump(j);
    s.pop_back();  // the object's closing brace
    // The comma is unconditional, so `j` needs a field already: {"a":1} with "m" gives
    // {"a":1,"m":[.
    return s + ",\"" + array + "\":[";
}

void add_json_path(nlohmann::ordered_json& j, const std::string& key, const std::string& path) {
    j[key] = path;
    if (!is_utf8(path)) {
        j[key + "_hex"] = hex_of(path);
    }
}

std::string hex_of(const std::string& bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // A negative char would give a negative index.
        const auto b = static_cast<unsigned char>(c);
        out += DIGITS[b >> 4];
        out += DIGITS[b & 0x0f];
    }
    return out;
}
