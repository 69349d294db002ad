/*
 * Validates, trims, lower-cases and quotes UTF-8 text, all on top of one strict decoder. The
 * decoder yields a code point and its byte length, or nothing for a malformed sequence. Each
 * public function walks the text from the front with it, so a multi-byte character is always read
 * from its lead byte. Malformed bytes are stepped over one at a time: they count as non-blank, are
 * kept as they are, or are escaped as \xHH. Lower-casing uses the C library's C.UTF-8 case tables,
 * which are created once and never installed as the process locale.
 */
#include "platform/utf8.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace kovra {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes one code point at `pos`, or nothing when the bytes there are not well-formed UTF-8.
std::optional<Decoded> decode_at(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t min_value = 0;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 to 0xFF only
  // values past U+10FFFF, so they are refused here. Overlong three- and four-byte forms, such as
  // E0 80 80 giving 0, are caught by the minimum check below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
    min_value = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
    min_value = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
    min_value = 0x10000;
  } else {
    return std::nullopt;
  }
  // Written as a subtraction so it cannot overflow; it relies on pos < bytes.size(), which every
  // caller keeps.
  if (bytes.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(i);
    if ((next & 0xC0u) != 0x80u) return std::nullopt;
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  if (code_point < min_value || code_point > 0x10FFFF) return std::nullopt;
  // Surrogates are refused even when their bytes are well-formed: ED A0 80 decodes to 0xD800 and
  // is rejected.
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return std::nullopt;
  return Decoded{code_point, length};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The case tables of the C library's built-in UTF-8 locale, independent of the user's locale
// settings; null when the C library has none (then only ASCII letters are lowered).
locale_t utf8_ctype_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

char32_t lower_code_point(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  const locale_t locale = utf8_ctype_locale();
  if (locale == static_cast<locale_t>(0)) return cp;
  const auto lowered = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
  // The input is kept when towlower_l returns something that is not a Unicode scalar value, so
  // append_utf8 is only given code points it can encode.
  const bool valid = lowered <= 0x10FFFF && !(lowered >= 0xD800 && lowered <= 0xDFFF);
  return valid ? lowered : cp;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto decoded = decode_at(bytes, pos);
    if (!decoded) return false;
    pos += decoded->length;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_at(text, begin);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    begin += decoded->length;
  }
  // Walk forward, remembering where the last non-blank character ended.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    const auto decoded = decode_at(text, pos);
    // A malformed byte is stepped over on its own and counts as non-blank, so it stays inside the
    // trimmed text.
    const std::size_t length = decoded ? decoded->length : 1;
    pos += length;
    if (!decoded || !is_white_space(decoded->code_point)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = decode_at(text, pos);
    if (!decoded) {
      // Malformed bytes are copied unchanged, one per step, so the output differs from the input
      // only at lowered letters.
      out.push_back(text[pos]);
      ++pos;
      continue;
    }
    append_utf8(out, lower_code_point(decoded->code_point));
    pos += decoded->length;
  }
  return out;
}

std::string quote_escaped(std::string_view bytes) {
  std::string out = "\"";
  std::size_t pos = 0;
  char buffer[16];
  while (pos < bytes.size()) {
    const auto decoded = decode_at(bytes, pos);
    if (!decoded) {
      // Two uppercase hex digits of the raw byte, so a stray 0xC0 becomes \xC0.
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(bytes[pos]));
      out += buffer;
      ++pos;
      continue;
    }
    const char32_t cp = decoded->code_point;
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == 0) {
      out += "\\0";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
      out += buffer;
    } else {
      out.append(bytes.substr(pos, decoded->length));
    }
    pos += decoded->length;
  }
  out += '"';
  return out;
}

}  // namespace kovra
