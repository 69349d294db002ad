#include "platform/text/text_locale.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdlib>

namespace kovra {
namespace {

// strtod follows the C locale's decimal point only under a "C" numeric locale; use one of our
// own so that a locale set elsewhere in the process cannot change how numbers read.
locale_t c_numeric_locale() {
  static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

// The C.UTF-8 locale carries glibc's full Unicode case tables. It is created once and never
// installed as the process locale, so nothing else changes behaviour.
locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

}  // namespace

double parse_c_decimal(const std::string& literal) {
  const locale_t locale = c_numeric_locale();
  return locale != static_cast<locale_t>(0) ? strtod_l(literal.c_str(), nullptr, locale)
                                            : std::strtod(literal.c_str(), nullptr);
}

char32_t unicode_simple_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const locale_t locale = unicode_locale();
  if (locale == locale_t{}) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

bool unicode_is_cased(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const locale_t locale = unicode_locale();
  if (locale == locale_t{}) return false;
  const auto w = static_cast<wint_t>(c);
  return iswupper_l(w, locale) || iswlower_l(w, locale) || towlower_l(w, locale) != w ||
         towupper_l(w, locale) != w;
}

}  // namespace kovra
