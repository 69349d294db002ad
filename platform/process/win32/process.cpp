#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/process/process.hpp"
#include "platform/text/unicode.hpp"

namespace kovra {
namespace {

// UTF-16 to UTF-8 where an unpaired surrogate is encoded like any other code point: the result
// is then not valid UTF-8, and the text's users reject it as they reject bad bytes on POSIX,
// instead of reading a replacement character they were never given.
std::string utf8_keeping_bad_surrogates(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

bool usable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

std::optional<std::filesystem::path> current_program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

bool is_own_argv(int argc, const char* const* argv) {
  // The start-up code hands main a copy of the C library's list, so compare the texts.
  if (argc != __argc || __argv == nullptr) return false;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr || __argv[i] == nullptr || std::strcmp(argv[i], __argv[i]) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> process_arguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // The C library's own argv holds the command line in the ANSI code page, which loses every
  // character outside it: the process's own arguments are read again from the UTF-16 command
  // line. Anything else (a list made up by the caller) is UTF-8 already.
  if (is_own_argv(argc, argv)) {
    int count = 0;
    wchar_t** wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide_args != nullptr && count == argc) {
      for (int i = 1; i < count; ++i) args.push_back(utf8_keeping_bad_surrogates(wide_args[i]));
      LocalFree(wide_args);
      return args;
    }
    if (wide_args != nullptr) LocalFree(wide_args);
  }
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const std::wstring wide_name = wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return utf8_keeping_bad_surrogates(value);
    }
    value.resize(n);  // n counts the terminating zero when the buffer is too small
  }
}

void attach_parent_console() {
  // Handles the parent gave (a pipe, a file) are kept; only streams without one are pointed at
  // the console.
  const bool had_out = usable(GetStdHandle(STD_OUTPUT_HANDLE));
  const bool had_err = usable(GetStdHandle(STD_ERROR_HANDLE));
  // A window program's C runtime buffers standard error when it is a file or a pipe; its lines
  // (transport changes, capture faults) must reach the reader when they happen, as on Linux.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  SetConsoleOutputCP(CP_UTF8);
  if (!had_out && std::freopen("CONOUT$", "w", stdout) != nullptr) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  }
  if (!had_err && std::freopen("CONOUT$", "w", stderr) != nullptr) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
}

}  // namespace kovra
