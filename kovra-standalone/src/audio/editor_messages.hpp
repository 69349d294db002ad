// Byte messages from the editor to the audio thread: one slot, and a new message replaces the
// one still waiting. The output callback takes at most one per block.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/concurrency/mpmc_queue.hpp"

namespace kovra::standalone {

class EditorMessageQueue {
 public:
  EditorMessageQueue() : queue_(1) {}

  // Never blocks: a waiting message is dropped (and freed here) in favour of the new one.
  void post(std::vector<std::uint8_t> message) { queue_.force_push(std::move(message)); }
  std::optional<std::vector<std::uint8_t>> take() noexcept { return queue_.try_pop(); }

 private:
  MpmcQueue<std::vector<std::uint8_t>> queue_;
};

}  // namespace kovra::standalone
