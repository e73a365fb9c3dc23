// MEMBER operands of extract: a name with * (any run, none included) and ?
// (one character) as wildcards, matched against a member's name as shown
// (UTF-8, ? one character) and as its bytes (? one byte).
#pragma once

#include <string>

[[nodiscard]] bool wildcard_match(const std::string& pattern, const std::string& name,
                                  bool utf8);
