/*
 * Converts between UTF-8 and UTF-16 with the Windows conversion calls, and turns Win32 error codes
 * into text. widen and narrow each call the system twice: first for the needed length, then to
 * fill a string of that length. os_error_text uses the C library's wording for codes that errno_of
 * maps and falls back to FormatMessageW's text through error_text.
 */
#include "platform/win32/text.hpp"

#include <windows.h>

#include <climits>

namespace kovra::win32 {

std::wstring widen(std::string_view utf8) {
  // The API takes an int length, so input longer than INT_MAX gives an empty string, as empty
  // input does.
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf8.size());
  // With no output buffer, the call only counts the UTF-16 units needed; 0 means it failed.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer),
      0, nullptr);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER made FormatMessageW allocate the buffer, so LocalFree releases
  // it, whether or not text was copied.
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  // Trailing line breaks, spaces and dots are all trimmed, so a text ending in ".\r\n" loses all
  // three characters.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  return narrow(text);
}

}  // namespace kovra::win32

#include <cerrno>
#include <system_error>

namespace kovra::win32 {

int errno_of(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return EISDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    default:
      return 0;
  }
}

std::string os_error_text(unsigned long code) {
  const int e = errno_of(code);
  // For example, ERROR_FILE_NOT_FOUND becomes ENOENT and takes the generic category's message
  // instead of the system's.
  if (e != 0) return std::error_code(e, std::generic_category()).message();
  return error_text(code);
}

Error last_error() {
  return Error{os_error_text(GetLastError())};
}

}  // namespace kovra::win32
