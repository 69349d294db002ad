// The few text services that depend on the C library's locales, kept out of the locale the
// process runs under: number reading with a '.' decimal point whatever the user's settings, and
// Unicode case tables for characters beyond ASCII. One implementation per operating system.
#pragma once

#include <string>

namespace kovra {

// Reads a decimal literal that is already known to be well-formed (digits, '.', exponent) as a
// double: rounded to nearest, infinity on overflow, a denormal or zero on underflow.
double parse_c_decimal(const std::string& literal);

// The simple (one-to-one) lower-case mapping of a code point; itself where there is none.
char32_t unicode_simple_lower(char32_t c);

// True for letters that have case: upper, lower or title case, or with a case mapping.
bool unicode_is_cased(char32_t c);

}  // namespace kovra
