#include "mdtprs/json_text.h"

#include <nlohmann/json.hpp>

#include "text/shown_name.h"

std::string json_text(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string hex_of(const std::string& bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += DIGITS[b >> 4];
        out += DIGITS[b & 0x0f];
    }
    return out;
}

std::string json_path_fields(const std::string& key, const std::string& path) {
    std::string j = json_text(key) + ":" + json_text(path);
    if (!is_utf8(path)) {
        j += "," + json_text(key + "_hex") + ":" + json_text(hex_of(path));
    }
    return j;
}
