#include <windows.h>

#include <string>

#include "platform/concurrency/thread_name.hpp"
#include "platform/win32/text.hpp"

namespace kovra {

Status set_current_thread_name(std::string_view name) {
  // Windows keeps a thread's whole description, in UTF-16. The call is looked up, not linked:
  // MinGW's headers do not declare it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr) return {};
  const HRESULT hr = set_description(GetCurrentThread(), win32::widen(name).c_str());
  if (FAILED(hr)) {
    return Error{"cannot name thread: " + win32::error_text(static_cast<unsigned long>(hr))};
  }
  return {};
}

}  // namespace kovra
