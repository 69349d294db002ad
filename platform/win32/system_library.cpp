/*
 * Opens a named library, searching only the system folder.
 */
#include "platform/win32/system_library.hpp"

namespace kovra::win32 {

HMODULE load_system_library(const wchar_t* name) {
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace kovra::win32
