// Names and paths as a terminal can show them: printable UTF-8 as it
// stands; a control byte, or a byte that is no UTF-8 (Shift-JIS among
// them), as \xNN.
#pragma once

#include <string>

// What a listing shows: `text` with each byte a terminal cannot show as
// \xNN and a backslash as \\, so that the escapes read back unambiguously.
[[nodiscard]] std::string escaped_name(const std::string& text);

// What a message shows: `text` as it is when it is printable UTF-8;
// otherwise (empty, control bytes, bytes that are no UTF-8) in double
// quotes, each such byte as \xNN and a quote or backslash escaped.
[[nodiscard]] std::string shown_name(const std::string& text);
