// UTF-8 text helpers for input that comes from outside the program: command-line arguments,
// environment variables and file headers arrive as bytes and are only treated as text once
// they are known to be valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kovra {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Removes leading and trailing Unicode white space (the White_Space property: ASCII blanks and
// controls \t \n \v \f \r, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). The text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// Lower-cases ASCII letters only; every other byte is kept.
std::string to_ascii_lower(std::string_view text);

// Lower-cases every letter by the Unicode simple case mapping. The text must be valid UTF-8.
std::string to_lower(std::string_view text);

// Writes the text as a double-quoted literal: double quotes and backslashes get a backslash,
// tab, line feed, carriage return and NUL become \t \n \r \0, other control characters
// \u{hex}, and bytes that are not part of valid UTF-8 \xHH.
std::string quote_escaped(std::string_view bytes);

}  // namespace kovra
