// Whether the host's output reaches the speakers. The output callback obeys `output_enabled`;
// `output_wanted` is the user's own choice, kept while desktop capture holds the output silent
// (`feedback_lock`) so that the captured desktop sound is not played back into the desktop.
#pragma once

#include <atomic>

#include "platform/concurrency/lock_free_atomics.hpp"

namespace kovra::standalone {

struct SpeakerFlags {
  explicit SpeakerFlags(bool enabled) : output_enabled(enabled), output_wanted(enabled) {}

  std::atomic<bool> output_enabled;
  std::atomic<bool> output_wanted;
  std::atomic<bool> feedback_lock{false};

  // What the output callback obeys. The lock counts on its own, so no order in which the flags
  // change can let desktop audio be played back while it is captured.
  bool output_audible() const {
    return output_enabled.load(std::memory_order_relaxed) &&
           !feedback_lock.load(std::memory_order_relaxed);
  }
};

}  // namespace kovra::standalone
