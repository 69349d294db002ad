/*
 * Implements the word waiter on Windows: wait sleeps through WaitOnAddress while the word still
 * holds the value the caller saw, and wake_all releases every thread sleeping on that address. One
 * process-wide waiter is built on first use and handed out by reference.
 */
#include "platform/concurrency/word_wait.hpp"

#include <windows.h>

#include <algorithm>

namespace kovra {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void* word_address(const std::atomic<std::uint32_t>& word) {
  return const_cast<std::atomic<std::uint32_t>*>(&word);
}

class AddressWaiter final : public WordWaiter {
 public:
  void wait(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
            std::optional<std::chrono::nanoseconds> timeout) const override {
    DWORD ms = INFINITE;
    if (timeout) {
      // Rounded up, so that a short wait still sleeps instead of spinning.
      const auto whole = std::chrono::ceil<std::chrono::milliseconds>(
                             std::max(*timeout, std::chrono::nanoseconds::zero()))
                             .count();
      // A negative timeout becomes 0 ms, and a count reaching INFINITE is held one below it, so a
      // finite wait never turns into an endless one. For example, 1 ns rounds up to 1 ms.
      ms = whole >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(whole);
    }
    WaitOnAddress(word_address(word), &seen, sizeof seen, ms);
  }
  void wake_all(const std::atomic<std::uint32_t>& word) const override {
    WakeByAddressAll(word_address(word));
  }
};

}  // namespace

const WordWaiter& system_word_waiter() {
  static const AddressWaiter waiter;
  return waiter;
}

}  // namespace kovra
