/*
 * On POSIX a path is its own bytes, so both conversions copy them unchanged; an empty environment
 * value counts as unset.
 */
#include "platform/files/path_text.hpp"

#include <cstdlib>

namespace kovra {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return path.native();
}

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace kovra
