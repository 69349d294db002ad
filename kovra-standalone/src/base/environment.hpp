// Environment variables as the host reads them: through a lookup, so that callers can be
// handed another environment than the process's own.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kovra::standalone {

// Looks up one environment variable by its full name; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
std::optional<std::string> process_env(const std::string& name);

}  // namespace kovra::standalone
