// The preset menu's commands over the window's preset hooks: which user preset is current (and
// so what Save Preset overwrites), loading a preset by the label its menu item shows, and
// stepping to the previous or next preset. A successful load makes that preset current.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kovra-standalone/src/presets/presets.hpp"

namespace kovra::standalone {

// The label of the current preset when it is a user preset that is still listed.
std::optional<std::string> current_user_preset(const PresetHooks& hooks);
bool has_current_user_preset(const PresetHooks& hooks);

// "Save Preset", or "Save Preset (<file name>.kovrapreset)" naming the file it overwrites.
std::string save_preset_label(const PresetHooks& hooks);

// Loads the first listed preset with exactly this label; nothing happens for an unknown label.
void load_preset_by_name(PresetHooks& hooks, std::string_view label);

// Loads the preset `delta` places from the current one, wrapping round the whole list. Without
// a current preset (or when it is gone) Next starts at the first and Previous at the last.
void step_preset(PresetHooks& hooks, int delta);

}  // namespace kovra::standalone
