#include "platform/process/command_line.hpp"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/files/path_text.hpp"
#include "platform/win32/text.hpp"

namespace kovra {

void open_in_file_manager(const std::filesystem::path& folder) {
  // The program by its full path, so that no "explorer" in the current folder is started.
  wchar_t windows[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const std::wstring program = std::wstring(windows, n) + L"\\explorer.exe";
  std::wstring line = win32::widen(quote_windows_argument("explorer") + " " +
                                   quote_windows_argument(path_to_utf8(folder)));
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(L'\0');  // CreateProcessW may write into the command line
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started)) {
    return;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
}

}  // namespace kovra
