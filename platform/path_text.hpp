// Paths and UTF-8 text. A std::filesystem::path made from a plain std::string reads it in the
// system's narrow encoding, which on Windows is an ANSI code page: text that came in as UTF-8
// goes through char8_t instead, on every system alike.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/unicode.hpp"

namespace kovra {

// Bytes that are not UTF-8 have no UTF-16 form on Windows: they read as U+FFFD there.
inline std::filesystem::path path_from_utf8(std::string_view utf8) {
  try {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  } catch (const std::exception&) {
    const std::string valid = to_valid_utf8_lossy(utf8);
    return std::filesystem::path(std::u8string(valid.begin(), valid.end()));
  }
}

// A Windows name holding an unpaired surrogate has no UTF-8 form: its characters outside ASCII
// then read as U+FFFD, so a listing shows the name instead of failing.
inline std::string path_to_utf8(const std::filesystem::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::exception&) {
    std::string text;
    for (const auto unit : path.native()) {
      if (static_cast<std::uint32_t>(unit) < 0x80) {
        text += static_cast<char>(unit);
      } else {
        text += "\xEF\xBF\xBD";
      }
    }
    return text;
  }
}

}  // namespace kovra
