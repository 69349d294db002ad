// Paths from UTF-8 text in tests, made as the program makes them. A std::string turned into a
// path directly is read in the system's narrow code page on Windows, not as UTF-8.
#pragma once

#include <filesystem>
#include <string_view>
#include <type_traits>

#include "platform/files/path_text.hpp"

namespace quorvane::testing {

inline std::filesystem::path u8path(std::string_view text) {
  return kovra::path_from_utf8(text);
}

// File names are bytes (Linux) and may hold what is not UTF-8; on Windows they are UTF-16 text.
inline constexpr bool kNamesAreBytes = std::is_same_v<std::filesystem::path::value_type, char>;

}  // namespace quorvane::testing
