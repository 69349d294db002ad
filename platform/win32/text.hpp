// UTF-8 inside the program, UTF-16 at the Windows API: the two conversions, and the system's
// own text for an error code.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kovra::win32 {

// Invalid UTF-8 becomes U+FFFD; an unpaired surrogate in UTF-16 likewise.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// FormatMessageW's text for a Win32 error code (GetLastError), without the trailing line
// break; "error N" when the system has none.
std::string error_text(unsigned long code);

}  // namespace kovra::win32

namespace kovra::win32 {

// The errno value that means the same as a Win32 error code, for the few failures whose text
// the program shows alike on every system ("No such file or directory", "File exists", ...);
// 0 for codes without one.
int errno_of(unsigned long code);

// The text for a Win32 error: the C library's text where the code has an errno twin, else the
// system's own.
std::string os_error_text(unsigned long code);

// The calling thread's last Win32 error (GetLastError) as a failure with that text.
Error last_error();

}  // namespace kovra::win32
