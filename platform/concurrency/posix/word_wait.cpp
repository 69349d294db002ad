/*
 * Implements WordWaiter with Linux futexes. wait sleeps while the word still equals seen, for an
 * optional timeout, and wake_all wakes every sleeper. system_word_waiter returns one shared
 * instance, built on first use.
 */
#include "platform/concurrency/word_wait.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>

namespace kovra {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void* futex_address(const std::atomic<std::uint32_t>& word) {
  // The futex call takes a plain address. Waiting and waking read the word but never write it.
  return const_cast<std::atomic<std::uint32_t>*>(&word);
}

class FutexWaiter final : public WordWaiter {
 public:
  void wait(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
            std::optional<std::chrono::nanoseconds> timeout) const override {
    timespec ts{};
    timespec* limit = nullptr;
    if (timeout) {
      // A negative timeout is clamped to zero, so the kernel gets a valid timespec and returns
      // without sleeping.
      const auto left = std::max(*timeout, std::chrono::nanoseconds::zero());
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
      ts.tv_sec = static_cast<time_t>(secs.count());
      ts.tv_nsec = static_cast<long>((left - secs).count());
      limit = &ts;
    }
    syscall(SYS_futex, futex_address(word), FUTEX_WAIT_PRIVATE, seen, limit, nullptr, 0);
  }
  void wake_all(const std::atomic<std::uint32_t>& word) const override {
    // INT_MAX as the count means every waiter on the word is woken.
    syscall(SYS_futex, futex_address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
};

}  // namespace

const WordWaiter& system_word_waiter() {
  static const FutexWaiter waiter;
  return waiter;
}

}  // namespace kovra
