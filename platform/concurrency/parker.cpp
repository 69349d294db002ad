#include "platform/parker.hpp"

#include <ctime>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace kovra {
namespace {

using Clock = std::chrono::steady_clock;

#if defined(__linux__)
int* futex_word(std::atomic<std::int32_t>& state) {
  static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(int));
  return reinterpret_cast<int*>(&state);
}

// Sleeps while the word equals `expected`, at most `timeout` (none: without limit). Spurious
// returns are fine: callers recheck the state.
void futex_wait(std::atomic<std::int32_t>& state, std::int32_t expected,
                const std::chrono::nanoseconds* timeout) {
  timespec ts{};
  timespec* ts_ptr = nullptr;
  if (timeout != nullptr) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(*timeout);
    ts.tv_sec = static_cast<time_t>(secs.count());
    ts.tv_nsec = static_cast<long>((*timeout - secs).count());
    ts_ptr = &ts;
  }
  syscall(SYS_futex, futex_word(state), FUTEX_WAIT_PRIVATE, expected, ts_ptr, nullptr, 0);
}

void futex_wake_one(std::atomic<std::int32_t>& state) {
  syscall(SYS_futex, futex_word(state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
#elif defined(_WIN32)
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
#endif

}  // namespace

void Parker::park() {
  // kNotified -> kEmpty consumes a pending token; kEmpty -> kParked announces the sleep.
  if (state_.fetch_sub(1, std::memory_order_acquire) == kNotified) return;
  for (;;) {
    futex_wait(state_, kParked, nullptr);
    std::int32_t expected = kNotified;
    if (state_.compare_exchange_strong(expected, kEmpty, std::memory_order_acquire)) return;
  }
}

bool Parker::park_for(std::chrono::nanoseconds timeout) {
  if (state_.fetch_sub(1, std::memory_order_acquire) == kNotified) return true;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left > std::chrono::nanoseconds::zero()) {
      const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
      futex_wait(state_, kParked, &wait);
      std::int32_t expected = kNotified;
      if (state_.compare_exchange_strong(expected, kEmpty, std::memory_order_acquire)) {
        return true;
      }
      continue;
    }
    // Time is up: leave the parked state; a token that raced in is still taken.
    return state_.exchange(kEmpty, std::memory_order_acquire) == kNotified;
  }
}

void Parker::unpark() {
  if (state_.exchange(kNotified, std::memory_order_release) == kParked) futex_wake_one(state_);
}

}  // namespace kovra
