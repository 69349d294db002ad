/*
 * Builds the POSIX save-as callback, in which saving a preset always writes a new untitled file
 * into the user folder.
 */
#include <utility>

#include "kovra-standalone/src/presets/preset_dialog.hpp"

namespace kovra::standalone {

std::function<std::optional<std::string>()> system_save_as(
    const PresetOwner& owner, LockedParams plugin, std::optional<std::filesystem::path> user_dir) {
  // Copies of owner, plugin and user_dir are captured, so the callback does not depend on the
  // caller's objects. Each call saves another untitled preset.
  return [owner, plugin = std::move(plugin), user_dir = std::move(user_dir)] {
    return save_preset_as_untitled(owner, user_dir, plugin);
  };
}

}  // namespace kovra::standalone
