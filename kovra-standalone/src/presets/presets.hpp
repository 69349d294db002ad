// The preset commands of the standalone host: the factory folder of a run, --list-presets,
// the launch preset, and the preset callbacks the standalone window keeps for its save
// shortcuts and its Presets menu (Windows).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-core/src/params.hpp"
#include "kovra-standalone/src/base/plugin_type.hpp"
#include "kovra-standalone/src/presets/preset_file.hpp"
#include "kovra-standalone/src/presets/preset_library.hpp"

namespace kovra::standalone {

// Whose presets a run works with.
struct PresetOwner {
  std::string vendor;          // the descriptor's vendor
  std::string plugin_name;     // the descriptor's name
  std::uint64_t identity = 0;  // the identity value of the plug-in's state blobs
};

PresetOwner preset_owner(const PluginType& plugin);

// The shared plug-in as the preset callbacks reach it: waits for the plug-in lock and calls
// `use` with the plug-in's parameter set while holding it. Returns false, without calling
// `use`, when the lock is poisoned (a holder failed half-way).
using LockedParams = std::function<bool(const std::function<void(Params&)>& use)>;

// "<program folder>/<program stem>.presets" when that folder exists.
std::optional<std::filesystem::path> find_bundled_presets_dir();

// The library of this run: the --presets-dir folder as factory folder when it names an
// existing folder, else the folder beside the program (if any).
PresetLibrary open_run_preset_library(const PresetOwner& owner,
                                      const std::optional<std::string>& presets_dir);

// The --list-presets lines: kind padded to 8 characters, category (or "-") padded to 14, name.
std::string format_preset_list(std::span<const PresetEntry> entries);

// --list-presets: the lines on standard output, or, for an empty library, where presets would
// be on standard error. Never fails.
void print_preset_list(const PresetOwner& owner, const std::optional<std::string>& presets_dir);

// Finds the preset `query` names (address, uuid or name) and applies its state to `params`;
// failures are reported on standard error. `params` must be locked or not yet shared.
bool load_preset_into_plugin(const PresetLibrary& library, Params& params, std::string_view query);

// The launch preset (--preset): the audio host's start-up calls this once, on the main thread,
// after the plug-in is constructed and prepared and after any --state file was applied, before
// the output starts. A preset that is missing or broken is reported and start-up goes on.
bool apply_launch_preset(const PluginType& plugin, const std::optional<std::string>& presets_dir,
                         Params& params, std::string_view preset);

// One line of the preset list the window's callbacks hand out.
struct PresetListItem {
  std::string label;  // "<category> / <name>", or the name alone
  std::string uri;
  std::string name;
  std::optional<std::string> category;
  bool is_user = false;
};

// The preset callbacks of one standalone window, used on the window thread only.
struct PresetHooks {
  std::function<std::vector<PresetListItem>()> list;
  std::function<bool(std::string_view query)> load;
  // Saves the plug-in's state as a user preset; the saved preset's address.
  std::function<std::optional<std::string>(const PresetMetadata& metadata)> save;
  // Saves the plug-in's state as a new untitled user preset; its address.
  std::function<std::optional<std::string>()> save_as;
  // The address of the current preset; none at first, set by the saves and by loads from the
  // Presets menu.
  std::optional<std::string> current;
};

// The user folder for untitled saves is fixed here; everything else is resolved per call.
PresetHooks build_preset_hooks(const PresetOwner& owner, LockedParams plugin,
                               std::optional<std::string> presets_dir);

// Ctrl+S: rewrites the current user preset in place (keeping its uuid and descriptive
// fields); without one, saves a new untitled preset. The saved preset becomes current.
void save_current_preset(PresetHooks& hooks);
// Ctrl+Shift+S: saves a new untitled preset, which becomes current.
void save_preset_as(PresetHooks& hooks);

// The callbacks' bodies, each also usable alone.
std::vector<PresetListItem> editor_list_presets(const PresetOwner& owner,
                                                const std::optional<std::string>& presets_dir);
bool editor_load_preset(const PresetOwner& owner, const std::optional<std::string>& presets_dir,
                        const LockedParams& plugin, std::string_view query);
std::optional<std::string> editor_save_preset(const PresetOwner& owner, const LockedParams& plugin,
                                              const PresetMetadata& metadata);
std::optional<std::string> save_preset_as_untitled(
    const PresetOwner& owner, const std::optional<std::filesystem::path>& user_dir,
    const LockedParams& plugin);

// What the save-as dialog shows: its title, one file filter, the proposed file name, and the
// folder it starts in (none: the dialog's own choice).
struct PresetSaveDialog {
  std::string title;
  std::string filter_name;
  std::string extension;  // without the dot
  std::string file_name;
  std::optional<std::filesystem::path> folder;
};
// Shows the dialog and answers the chosen path; none when the user cancelled.
using PresetPathChooser =
    std::function<std::optional<std::filesystem::path>(const PresetSaveDialog& dialog)>;

// Save-as through a dialog (the Windows build's save_as callback): the state is read under the
// plug-in lock before the dialog opens, which starts in the user folder (created when missing),
// and the file is written where the user chose. Answers the new preset's address only when the
// file is a user preset (inside the user folder), so a copy saved elsewhere never becomes
// current; nothing after a cancel or a failed write.
std::optional<std::string> save_preset_as_dialog(
    const PresetOwner& owner, const std::optional<std::filesystem::path>& user_dir,
    const LockedParams& plugin, const PresetPathChooser& choose);

struct WrittenPreset {
  std::string name;  // the file stem, which is also the preset's name
  std::string uuid;
  std::filesystem::path path;
};

// Writes a preset file at `target` named after its stem, with a fresh uuid and nothing else in
// its header. A taken name is never replaced: " 2", " 3", ... is added to the stem instead.
// Failures are reported on standard error.
std::optional<WrittenPreset> write_preset_file(const std::filesystem::path& target,
                                               std::span<const std::uint8_t> state);

}  // namespace kovra::standalone
