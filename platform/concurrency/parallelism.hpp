// How many threads can run at once for this process: the CPUs it may be scheduled on (affinity
// mask), else the number of online CPUs. Empty when the system does not say.
#pragma once

#include <cstddef>
#include <optional>

namespace kovra {

std::optional<std::size_t> available_parallelism();

}  // namespace kovra
