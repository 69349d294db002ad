// A reference-counted byte record a plug-in instance keeps beside its engine. Its locks are
// poisonable so that the audio thread, which only ever tries them, can tell a record left
// half-written by a failed holder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/concurrency/lock_free_atomics.hpp"
#include "platform/concurrency/poison_mutex.hpp"

namespace kovra {

struct SharedBytes {
  explicit SharedBytes(std::size_t capacity);

  PoisonMutex<std::vector<std::uint8_t>> bytes;
  PoisonMutex<std::uint64_t> counter;
  std::atomic<bool> flag{false};
};

// An empty byte array with room for `capacity` bytes, counter 0, flag false.
std::shared_ptr<SharedBytes> shared_bytes_new(std::size_t capacity);

}  // namespace kovra
