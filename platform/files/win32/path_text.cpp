#include "platform/files/path_text.hpp"

#include <stdlib.h>

#include "platform/win32/text.hpp"

namespace kovra {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(win32::widen(text));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return win32::narrow(path.native());
}

std::optional<std::string> environment_text(const char* name) {
  // The narrow environment is in the ANSI code page, which cannot hold every name.
  const wchar_t* value = ::_wgetenv(win32::widen(name).c_str());
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return win32::narrow(value);
}

}  // namespace kovra
