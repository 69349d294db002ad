/*
 * Prefers the CPUs in the calling thread's affinity mask, then the standard library's hardware
 * count.
 */
#include <sched.h>

#include <thread>

#include "platform/concurrency/parallelism.hpp"

namespace kovra {

std::optional<std::size_t> available_parallelism() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency gives 0 when the count is unknown, which becomes empty.
  if (hardware == 0) return std::nullopt;
  return static_cast<std::size_t>(hardware);
}

}  // namespace kovra
