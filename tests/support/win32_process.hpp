// Starting another program from a test under wine (a Windows program, or one of the system wine
// runs on) and waiting for it to end.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/win32/text.hpp"

namespace kovra::test {

// The program's exit status (STILL_ACTIVE when it did not end within `wait_ms`), or none when it
// could not be started. A Unix program run through wine reports no status of its own.
inline std::optional<DWORD> run_program(const std::string& command_line, DWORD wait_ms = 20000) {
  std::wstring line = win32::widen(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return std::nullopt;
  }
  WaitForSingleObject(process.hProcess, wait_ms);
  DWORD status = STILL_ACTIVE;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

}  // namespace kovra::test
