#include "platform/concurrency/futex_word.hpp"

#include <windows.h>

namespace kovra {

void futex_wait(std::atomic<std::int32_t>& state, std::int32_t expected,
                const std::chrono::nanoseconds* timeout) {
  static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));
  DWORD ms = INFINITE;
  if (timeout != nullptr) {
    // Round up, so that a short wait is still a wait and not a busy loop.
    const auto whole = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
    ms = whole >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(whole);
  }
  WaitOnAddress(&state, &expected, sizeof expected, ms);
}

void futex_wake_one(std::atomic<std::int32_t>& state) {
  WakeByAddressSingle(&state);
}

}  // namespace kovra
