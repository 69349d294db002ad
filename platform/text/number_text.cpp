/*
 * Parses user-typed decimal text into 32- or 64-bit unsigned integers or doubles, returning an
 * Error with a fixed message instead of throwing. Both integer entry points share one digit loop.
 * The float path strips one sign, catches the words inf, infinity and nan, and checks the notation
 * by hand. Only then does it pass the literal to parse_c_decimal.
 */
#include "platform/text/number_text.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/text/text_locale.hpp"
#include "platform/text/unicode.hpp"

namespace kovra {
namespace {

template <typename T>
Result<T> parse_unsigned_text(std::string_view text) {
  if (text.empty()) return Error{"cannot parse integer from empty string"};
  std::string_view digits = text;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    // A lone "+" is reported as a bad digit rather than as an empty string, so "+" and "" give
    // different errors.
    if (digits.empty()) return Error{"invalid digit found in string"};
  }
  T value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return Error{"invalid digit found in string"};
    const auto digit = static_cast<T>(c - '0');
    // The bound is checked before multiplying, so value never wraps. For uint32 with value
    // 429496729, digit 5 gives (4294967295 - 5) / 10 = 429496729, which is not exceeded, so
    // 4294967295 fits. Digit 6 gives 429496728, which is exceeded, so that text is rejected.
    if (value > (std::numeric_limits<T>::max() - digit) / 10) {
      return Error{"number too large to fit in target type"};
    }
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Checks the decimal notation: digits, optional fraction, optional exponent; no sign here.
bool is_decimal_literal(std::string_view text) {
  std::size_t pos = 0;
  std::size_t mantissa_digits = 0;
  while (pos < text.size() && is_digit(text[pos])) ++pos, ++mantissa_digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++mantissa_digits;
  }
  // A lone "." is rejected while "5." and ".5" pass. The exponent needs its own digits, so "1e"
  // and "1e+" fail.
  if (mantissa_digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    std::size_t exponent_digits = 0;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return pos == text.size();
}

}  // namespace

Result<std::uint32_t> parse_u32_text(std::string_view text) {
  return parse_unsigned_text<std::uint32_t>(text);
}

Result<std::uint64_t> parse_u64_text(std::string_view text) {
  return parse_unsigned_text<std::uint64_t>(text);
}

Result<double> parse_f64_text(std::string_view text) {
  if (text.empty()) return Error{"cannot parse float from empty string"};
  std::string_view body = text;
  bool negative = false;
  // Only one sign is stripped, so "+-1" leaves "-1", which the literal check then rejects.
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const std::string word = to_lower_ascii(body);
  if (word == "inf" || word == "infinity") {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (word == "nan") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return negative ? -nan : nan;
  }
  if (!is_decimal_literal(body)) return Error{"invalid float literal"};
  const std::string literal(body);
  // The literal is already checked, so all of it is read; overflow gives infinity and
  // underflow a denormal or zero, which is what the notation means.
  const double magnitude = parse_c_decimal(literal);
  return negative ? -magnitude : magnitude;
}

}  // namespace kovra
