#include "platform/concurrency/parker.hpp"

#include "platform/concurrency/futex_word.hpp"

namespace kovra {
namespace {

using Clock = std::chrono::steady_clock;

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
