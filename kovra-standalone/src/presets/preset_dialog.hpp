// How this system's preset hooks save "as": the Linux build names a new untitled file itself;
// the Windows build asks the user for a file with the native save dialog.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "kovra-standalone/src/presets/presets.hpp"

namespace kovra::standalone {

// The save_as callback of the preset hooks; `user_dir` is fixed when the hooks are built.
std::function<std::optional<std::string>()> system_save_as(
    const PresetOwner& owner, LockedParams plugin, std::optional<std::filesystem::path> user_dir);

// Windows only: the native save dialog, modal to the calling thread; the chosen path, or none
// after a cancel or when the dialog cannot be shown.
std::optional<std::filesystem::path> choose_preset_path(const PresetSaveDialog& dialog);

}  // namespace kovra::standalone
