// Whether the host's output reaches the speakers. The output callback obeys `output_enabled`;
// `output_wanted` is the user's own choice, kept while desktop capture holds the output silent
// (`feedback_lock`) so that the captured desktop sound is not played back into the desktop.
#pragma once

#include <atomic>

namespace kovra::standalone {

struct SpeakerFlags {
  explicit SpeakerFlags(bool enabled) : output_enabled(enabled), output_wanted(enabled) {}

  std::atomic<bool> output_enabled;
  std::atomic<bool> output_wanted;
  std::atomic<bool> feedback_lock{false};
};

}  // namespace kovra::standalone
