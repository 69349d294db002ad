// Parks one thread until another unparks it. An unpark that arrives before park is kept
// (one token, not counted), so a wake-up is never lost. unpark takes no lock and makes a
// system call only when the owner is actually asleep, so the audio thread may call it.
// Only the owning thread parks; any thread may unpark.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/concurrency/lock_free_atomics.hpp"

namespace kovra {

class Parker {
 public:
  Parker() = default;
  Parker(const Parker&) = delete;
  Parker& operator=(const Parker&) = delete;

  // Returns once a token is available (consuming it). May not return spuriously.
  void park();
  // Returns true when woken by a token (consumed), false when the timeout ran out first.
  bool park_for(std::chrono::nanoseconds timeout);
  void unpark();

 private:
  static constexpr std::int32_t kEmpty = 0;
  static constexpr std::int32_t kNotified = 1;
  static constexpr std::int32_t kParked = -1;

  std::atomic<std::int32_t> state_{kEmpty};
};

}  // namespace kovra
