/*
 * Linux futex calls for a 32-bit atomic state word. futex_wait sleeps only while the word still
 * holds expected, for an optional relative timeout, and the kernel checks this atomically, so a
 * wake that lands between the caller's check and the sleep is not lost. futex_wake_one wakes at
 * most one sleeper.
 */
#include "platform/concurrency/futex_word.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace kovra {
namespace {

int* futex_word(std::atomic<std::int32_t>& state) {
  static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(int));
  return reinterpret_cast<int*>(&state);
}

}  // namespace

void futex_wait(std::atomic<std::int32_t>& state, std::int32_t expected,
                const std::chrono::nanoseconds* timeout) {
  timespec ts{};
  timespec* ts_ptr = nullptr;
  if (timeout != nullptr) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(*timeout);
    ts.tv_sec = static_cast<time_t>(secs.count());
    // Splits the duration into whole seconds and a remainder, so 1.5 s becomes tv_sec 1 and
    // tv_nsec 500000000.
    ts.tv_nsec = static_cast<long>((*timeout - secs).count());
    ts_ptr = &ts;
  }
  syscall(SYS_futex, futex_word(state), FUTEX_WAIT_PRIVATE, expected, ts_ptr, nullptr, 0);
}

void futex_wake_one(std::atomic<std::int32_t>& state) {
  syscall(SYS_futex, futex_word(state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace kovra
