// The system's own libraries, opened at run time. A bare name makes LoadLibraryW look in the
// program's folder first, so a file of that name placed beside the program (by anyone who may
// write there) would be loaded and run in its place; these are looked up in the system folder
// only.
#pragma once

#include <windows.h>

namespace kovra::win32 {

// LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32; null when the system folder has no library
// of that name (GetLastError tells why).
HMODULE load_system_library(const wchar_t* name);

}  // namespace kovra::win32
