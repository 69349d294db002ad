#include "platform/thread_name.hpp"

#if defined(_WIN32)
#include <windows.h>

#include "platform/win32/text.hpp"
#else
#include <pthread.h>
#endif

#include <cstring>
#include <string>

namespace kovra {

Status set_current_thread_name(std::string_view name) {
#if defined(_WIN32)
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
#else
  std::size_t n = name.size() < kMaxThreadNameBytes ? name.size() : kMaxThreadNameBytes;
  // Never leave half of a UTF-8 sequence at the end.
  if (n < name.size()) {
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0U) == 0x80U) --n;
  }
  char buffer[kMaxThreadNameBytes + 1] = {};
  std::memcpy(buffer, name.data(), n);
#if defined(__linux__)
  const int rc = pthread_setname_np(pthread_self(), buffer);
  if (rc != 0) return Error{std::string("cannot name thread: ") + std::strerror(rc)};
#endif
  return {};
#endif
}

}  // namespace kovra
