// Strict decimal number texts for settings typed by a user: an unsigned integer is an optional
// "+" and decimal digits, nothing else (no blanks, no "-"); a float is the usual decimal
// notation or one of the words inf, infinity and nan. The error texts name what went wrong.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.hpp"

namespace kovra {

// Errors: "cannot parse integer from empty string", "invalid digit found in string" or
// "number too large to fit in target type". Digits are read from the left, so the first
// problem met decides the error.
Result<std::uint32_t> parse_u32_text(std::string_view text);
Result<std::uint64_t> parse_u64_text(std::string_view text);

// Optional sign, then digits with an optional fraction (at least one digit in all) and an
// optional exponent ("e" or "E", optional sign, digits), or the words inf, infinity or nan in
// any letter case. Values beyond the float range become infinities, tiny ones zero.
// Errors: "cannot parse float from empty string" or "invalid float literal".
Result<double> parse_f64_text(std::string_view text);

}  // namespace kovra
