// Names and paths as a terminal can show them: printable UTF-8 as it
// stands; a control byte (C1 controls among them), a bidirectional
// override or isolate, or a byte that is no UTF-8 (Shift-JIS among them),
// as \xNN.
#pragma once

#include <string>

// What a listing shows: `text` with each byte a terminal cannot show as
// \xNN and a backslash as \\, so that the escapes read back unambiguously.
[[nodiscard]] std::string escaped_name(const std::string& text);

// A name's bytes as a row gives them where the bytes are asked for (list
// --raw-names): as they stand but TAB, CR and LF as \xNN and a backslash
// as \\, so that a name can neither split a row nor forge an escape.
[[nodiscard]] std::string escaped_raw_name(const std::string& bytes);

// What a message shows: `text` as it is when it is printable UTF-8;
// otherwise (empty, control bytes, bytes that are no UTF-8) in double
// quotes, each such byte as \xNN and a quote or backslash escaped.
[[nodiscard]] std::string shown_name(const std::string& text);

// Whether `text` is UTF-8 (shortest forms, no surrogates) throughout.
[[nodiscard]] bool is_utf8(const std::string& text);
