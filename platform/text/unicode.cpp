#include "platform/text/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/text/text_locale.hpp"

namespace kovra {
namespace {

struct Decoded {
  char32_t code;
  std::size_t length;  // bytes consumed; 1 for a byte that starts no valid sequence
  bool valid;
};

// Strict UTF-8 decoding: overlong forms, surrogates and values past U+10FFFF are not valid.
Decoded decode_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, code = b0 & 0x1Fu, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, code = b0 & 0x0Fu, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, code = b0 & 0x07u, min = 0x10000;
  } else {
    return {b0, 1, false};
  }
  if (i + length > text.size()) return {b0, 1, false};
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return {b0, 1, false};
    code = (code << 6) | (b & 0x3Fu);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {b0, 1, false};
  return {code, length, true};
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// Characters that the final-sigma rule looks through: combining marks, modifier letters and
// the in-word punctuation of the Unicode word-break rules.
bool is_case_ignorable(char32_t c) {
  switch (c) {
    case U'\'':
    case U'.':
    case U':':
    case U'^':
    case U'`':
    case 0x00A8:
    case 0x00AD:
    case 0x00AF:
    case 0x00B4:
    case 0x00B7:
    case 0x00B8:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
      return true;
    default:
      break;
  }
  return (c >= 0x02B0 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
         (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Whether a cased letter follows the character that ends at `end`, looking through
// case-ignorable characters. The scan stops at the first other character, which a sigma is,
// so no character is read by the scans of two sigmas: linear over a whole text.
bool cased_letter_follows(std::string_view text, std::size_t end) {
  for (std::size_t i = end; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (d.valid && is_case_ignorable(d.code)) {
      i += d.length;
      continue;
    }
    return d.valid && unicode_is_cased(d.code);
  }
  return false;
}

}  // namespace

Utf8Char decode_utf8_at(std::string_view text, std::size_t i) {
  const Decoded d = decode_at(text, i);
  return {d.code, d.length, d.valid};
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    if (!d.valid || !is_unicode_whitespace(d.code)) break;
    begin += d.length;
  }
  // Scan forward so that multi-byte sequences are decoded from their first byte.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    const Decoded d = decode_at(text, i);
    i += d.length;
    if (!d.valid || !is_unicode_whitespace(d.code)) end = i;
  }
  return text.substr(begin, end - begin);
}

std::string to_lower_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Whether the last character that is not case-ignorable was a cased letter: the half of the
  // final-sigma rule that looks backwards, carried along instead of searched for.
  bool after_cased = false;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (!d.valid) {
      out.push_back(text[i]);
    } else if (d.code == 0x0130) {
      // Capital I with dot above keeps its dot as a combining mark.
      append_utf8(out, U'i');
      append_utf8(out, 0x0307);
    } else if (d.code == 0x03A3) {
      // Capital sigma ends a word when a cased letter comes before it and none after it.
      const bool final = after_cased && !cased_letter_follows(text, i + d.length);
      append_utf8(out, final ? char32_t{0x03C2} : char32_t{0x03C3});
    } else {
      append_utf8(out, unicode_simple_lower(d.code));
    }
    if (!d.valid) {
      after_cased = false;
    } else if (!is_case_ignorable(d.code)) {
      after_cased = unicode_is_cased(d.code);
    }
    i += d.length;
  }
  return out;
}

std::optional<std::size_t> find_named(std::span<const std::optional<std::string>> names,
                                      std::string_view wanted) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] && *names[i] == wanted) return i;
  }
  const std::string needle = to_lower_unicode(wanted);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] && to_lower_unicode(*names[i]).find(needle) != std::string::npos) return i;
  }
  return std::nullopt;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

namespace {

// Appends `bytes` with control characters as \t \n \r \0 or \u{hex} and bytes that are not
// valid UTF-8 as \xHH; with `quoted`, double quotes and backslashes get a backslash too.
void append_escaped(std::string& out, std::string_view bytes, bool quoted) {
  char buffer[16];
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    const char32_t c = d.code;
    if (!d.valid) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
      out += buffer;
    } else if (quoted && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == 0) {
      out += "\\0";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
      out += buffer;
    } else {
      out.append(bytes.substr(i, d.length));
    }
    i += d.length;
  }
}

}  // namespace

std::string quote_escaped(std::string_view bytes) {
  std::string out = "\"";
  append_escaped(out, bytes, true);
  out += '"';
  return out;
}

std::string control_escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_escaped(out, bytes, false);
  return out;
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    const bool blank = d.valid && is_unicode_whitespace(d.code);
    if (blank && in_word) words.push_back(text.substr(word_start, i - word_start));
    if (!blank && !in_word) word_start = i;
    in_word = !blank;
    i += d.length;
  }
  if (in_word) words.push_back(text.substr(word_start));
  return words;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string to_valid_utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (d.valid) {
      out.append(text.substr(i, d.length));
    } else {
      append_utf8(out, 0xFFFD);
    }
    i += d.length;
  }
  return out;
}

}  // namespace kovra
