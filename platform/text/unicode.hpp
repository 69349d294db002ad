// Unicode text helpers for user-typed settings: white-space trimming and case folding of UTF-8
// text. Bytes that are not valid UTF-8 pass through unchanged, so no input is ever rejected.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// One character of UTF-8 text. A byte that starts no valid sequence comes back on its own:
// `valid` false, `code` the byte's value, `length` 1.
struct Utf8Char {
  char32_t code;
  std::size_t length;
  bool valid;
};

// The character that starts at byte `i` (which must be inside the text).
Utf8Char decode_utf8_at(std::string_view text, std::size_t i);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

// True for the code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// Full Unicode lower-casing: every cased letter, not only A to Z, including the one-to-many
// mapping of U+0130 and the word-final form of capital sigma.
std::string to_lower_unicode(std::string_view text);

// The entry a name stands for among `names`: the first entry equal to `wanted` byte for byte,
// else the first whose lower-cased text contains the lower-cased `wanted`. A full name taken from
// a list thus finds its own entry even when an earlier entry contains it ("Speakers" before
// "Speakers (USB)"), while a fragment still finds the first entry holding it. Absent entries
// (names that could not be read) never match.
std::optional<std::size_t> find_named(std::span<const std::optional<std::string>> names,
                                      std::string_view wanted);

// Lower-cases A to Z only; every other byte stays as it is.
std::string to_lower_ascii(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The text as a double-quoted literal for messages: double quotes and backslashes get a
// backslash, tab, line feed, carriage return and NUL become \t \n \r \0, other control
// characters \u{hex}, and bytes that are not valid UTF-8 \xHH.
std::string quote_escaped(std::string_view bytes);

// The text for one line of a log: control characters and bytes that are not valid UTF-8
// escaped as quote_escaped does, everything else (quotes, backslashes of Windows paths) as is.
// A file name with a line feed or an ESC in it thus can neither split the line nor reach the
// terminal as a control sequence.
std::string control_escaped(std::string_view bytes);

// The words of the text: its pieces between runs of Unicode white space.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// Equal texts when A to Z are compared without regard to case.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// The text with every byte that starts no valid sequence replaced by U+FFFD, for showing
// names that the file system hands over as raw bytes.
std::string to_valid_utf8_lossy(std::string_view text);

}  // namespace kovra
