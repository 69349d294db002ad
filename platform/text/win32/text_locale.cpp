#include "platform/text/text_locale.hpp"

#include <windows.h>

#include <clocale>
#include <cstdlib>

namespace kovra {
namespace {

// Our own "C" numeric locale, so that the user's regional settings (a ',' decimal point) never
// change how numbers read.
_locale_t c_numeric_locale() {
  static const _locale_t locale = _create_locale(LC_NUMERIC, "C");
  return locale;
}

// A code point as UTF-16 (one unit or a surrogate pair); 0 units for what is no character.
int to_utf16(char32_t c, wchar_t (&out)[2]) {
  if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) return 0;
    out[0] = static_cast<wchar_t>(c);
    return 1;
  }
  if (c > 0x10FFFF) return 0;
  const char32_t v = c - 0x10000;
  out[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
  out[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
  return 2;
}

// The invariant locale's case mapping of one code point; itself where the mapping is not one
// code point.
char32_t map_case(char32_t c, DWORD flags) {
  wchar_t in[2];
  const int n = to_utf16(c, in);
  if (n == 0) return c;
  wchar_t out[4];
  const int m = LCMapStringEx(LOCALE_NAME_INVARIANT, flags, in, n, out, 4, nullptr, nullptr, 0);
  if (m == 1 && !(out[0] >= 0xD800 && out[0] <= 0xDFFF)) return out[0];
  if (m == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF) {
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) +
           (static_cast<char32_t>(out[1]) - 0xDC00);
  }
  return c;
}

}  // namespace

double parse_c_decimal(const std::string& literal) {
  const _locale_t locale = c_numeric_locale();
  return locale != nullptr ? _strtod_l(literal.c_str(), nullptr, locale)
                           : std::strtod(literal.c_str(), nullptr);
}

char32_t unicode_simple_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // The letterlike symbols that are only other spellings of a letter lower-case to that
  // letter's small form in Unicode's tables; not every system table has them.
  switch (c) {
    case 0x2126:  // OHM SIGN
      return 0x03C9;
    case 0x212A:  // KELVIN SIGN
      return U'k';
    case 0x212B:  // ANGSTROM SIGN
      return 0x00E5;
    default:
      return map_case(c, LCMAP_LOWERCASE);
  }
}

bool unicode_is_cased(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  wchar_t units[2];
  const int n = to_utf16(c, units);
  if (n == 0) return false;
  WORD types[2] = {};
  if (GetStringTypeW(CT_CTYPE1, units, n, types) && (types[0] & (C1_UPPER | C1_LOWER)) != 0) {
    return true;
  }
  return map_case(c, LCMAP_LOWERCASE) != c || map_case(c, LCMAP_UPPERCASE) != c;
}

}  // namespace kovra
