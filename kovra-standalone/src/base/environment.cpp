/*
 * Reads one variable from the process environment through the platform layer, in the EnvLookup
 * shape.
 */
#include "kovra-standalone/src/base/environment.hpp"

#include "platform/process/process.hpp"

namespace kovra::standalone {

std::optional<std::string> process_env(const std::string& name) {
  return environment_variable(name);
}

}  // namespace kovra::standalone
