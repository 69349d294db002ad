#include "platform/concurrency/parallelism.hpp"

#include <thread>

namespace kovra {

// The processors the system reports; the process's affinity is left to the scheduler.
std::optional<std::size_t> available_parallelism() {
  const unsigned hardware = std::thread::hardware_concurrency();
  if (hardware == 0) return std::nullopt;
  return static_cast<std::size_t>(hardware);
}

}  // namespace kovra
