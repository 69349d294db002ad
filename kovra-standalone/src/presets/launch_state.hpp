// The --state loader: a preset file or a bare state blob applied to the plug-in at launch.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kovra::standalone {

// Applies a state blob to the plug-in instance; false when the plug-in rejects it (wrong
// magic, version or plug-in identity), in which case it changed nothing.
using StateLoader = std::function<bool(std::span<const std::uint8_t> blob)>;

// Reads the file at `path`; when it is a preset file its state section is loaded, otherwise the
// whole file is taken as a bare state blob. Never fails the launch: a problem is reported on
// standard error and the plug-in keeps its current state. The audio host calls it right after
// the plug-in is constructed and prepared, while no other thread can reach the instance.
void load_launch_state(std::string_view plugin_name, const StateLoader& load_state,
                       const std::string& path);

}  // namespace kovra::standalone
