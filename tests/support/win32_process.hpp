// Starting another program from a test under wine (a Windows program, or one of the system wine
// runs on) and waiting for it to end.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/win32/text.hpp"

namespace kovra::test {

// Starts a program and hands back its process handle (the caller closes it), or none when it
// could not be started. With `output`, the program writes both its streams there. An ELF file
// (a program of the machine) runs natively, with the command line in the locale's encoding, and
// wine gives back no handle for it (null): it cannot be waited for.
inline std::optional<HANDLE> start_program(std::wstring command_line, HANDLE output = nullptr) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (output != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = output;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
                      nullptr, &startup, &process)) {
    return std::nullopt;
  }
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  return process.hProcess;
}

// The program's exit status (STILL_ACTIVE when it did not end within `wait_ms`), or none when it
// could not be started. A Unix program run through wine reports no status of its own (it reads
// STILL_ACTIVE, and is not waited for).
inline std::optional<DWORD> run_program(const std::string& command_line, DWORD wait_ms = 20000) {
  const std::optional<HANDLE> process = start_program(win32::widen(command_line));
  if (!process) return std::nullopt;
  if (*process == nullptr) return STILL_ACTIVE;
  WaitForSingleObject(*process, wait_ms);
  DWORD status = STILL_ACTIVE;
  GetExitCodeProcess(*process, &status);
  CloseHandle(*process);
  return status;
}

}  // namespace kovra::test
