// Waiting until another thread changes a 32-bit word: the address-based wait of the system
// (a futex on Linux, WaitOnAddress on Windows) behind an interface, so that code built on it
// runs the same on both and tests may watch or slow its waits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kovra {

class WordWaiter {
 public:
  virtual ~WordWaiter() = default;
  // Returns once `word` may no longer hold `seen`, or when the timeout has run out (none:
  // without limit). May return early: callers recheck what they wait for.
  virtual void wait(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
                    std::optional<std::chrono::nanoseconds> timeout) const = 0;
  // Wakes every thread waiting on `word`; call it after changing the word.
  virtual void wake_all(const std::atomic<std::uint32_t>& word) const = 0;
};

const WordWaiter& system_word_waiter();

}  // namespace kovra
