/*
 * Carries out the standalone host's preset commands: listing, loading a preset into the
 * parameters, saving user presets, writing untitled or dialog-chosen files, and assembling the
 * window's PresetHooks. Every command opens a fresh PresetLibrary per call, so files changed on
 * disk between calls are seen. Parameters are reached only through LockedParams: values are
 * captured under the lock, and state is encoded and files written after it is released.
 * hooks.current holds the current preset's address, and save_current_preset rewrites that preset
 * only while the list still shows it as a user preset. Failures are reported on standard error and
 * returned as false or nothing.
 */
#include "kovra-standalone/src/presets/presets.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "kovra-core/src/state.hpp"
#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/presets/preset_names.hpp"
#include "platform/files/path_text.hpp"
#include "platform/process/process.hpp"
#include "platform/text/unicode.hpp"

namespace kovra::standalone {
namespace {

namespace fs = std::filesystem;

void print_error(const std::string& line) {
  // Control characters are escaped, so a name that contains a newline still prints as one error
  // line.
  const std::string text = control_escaped(line) + '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Pads to `width` characters (code points), never cutting a longer text.
std::string padded(std::string_view text, std::size_t width) {
  // Counts code points, not bytes. For example, "Usér" is 5 bytes but 4 characters, so padding it
  // to 8 adds 4 spaces.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); i += decode_utf8_at(text, i).length) ++chars;
  std::string out(text);
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

// The plug-in's parameter ids and plain values, read under its lock; none when the lock is
// poisoned.
std::optional<std::vector<ParamValue>> capture_values(const LockedParams& plugin) {
  std::vector<ParamValue> values;
  // Values are copied out inside the locked call. If the lock is poisoned the callback never runs,
  // and nothing is returned.
  if (!plugin([&](Params& params) { values = params.param_ids_and_values(); })) {
    return std::nullopt;
  }
  return values;
}

PresetLibrary library_with_bundled_factory(const PresetOwner& owner) {
  PresetLibrary library = new_preset_library(owner.vendor, owner.plugin_name, owner.identity);
  // Save paths use the folder beside the program and ignore --presets-dir.
  library.factory_dir = find_bundled_presets_dir();
  return library;
}

// The address of a preset file just written, when the library lists it as a user preset.
std::optional<std::string> written_user_preset_uri(const PresetOwner& owner,
                                                   const std::optional<WrittenPreset>& written) {
  if (!written) return std::nullopt;
  // By uuid: another preset may carry the same name.
  const std::optional<PresetEntry> found =
      find_preset(library_with_bundled_factory(owner), written->uuid);
  // A file written outside the user folder is not listed as User, so it gets no address.
  if (!found || found->kind != PresetKind::User) return std::nullopt;
  return found->uri;
}

}  // namespace

PresetOwner preset_owner(const PluginType& plugin) {
  return {std::string(plugin.descriptor.vendor), std::string(plugin.descriptor.name),
          plugin.identity};
}

std::optional<fs::path> find_bundled_presets_dir() {
  const std::optional<fs::path> program = current_program_path();
  // Needs both a parent and a stem. For example, "/opt/app/kovra" looks for
  // "/opt/app/kovra.presets". The error_code overload turns an unreadable path into nothing
  // instead of an exception.
  if (!program || !program->has_parent_path() || !program->has_stem()) return std::nullopt;
  fs::path candidate = program->parent_path() / program->stem();
  candidate += ".presets";
  std::error_code ec;
  if (!fs::is_directory(candidate, ec)) return std::nullopt;
  return candidate;
}

PresetLibrary open_run_preset_library(const PresetOwner& owner,
                                      const std::optional<std::string>& presets_dir) {
  PresetLibrary library = new_preset_library(owner.vendor, owner.plugin_name, owner.identity);
  std::error_code ec;
  // A --presets-dir that is not an existing folder falls back to the bundled folder without any
  // message.
  if (presets_dir && fs::is_directory(path_from_utf8(*presets_dir), ec)) {
    library.factory_dir = path_from_utf8(*presets_dir);
  } else {
    library.factory_dir = find_bundled_presets_dir();
  }
  return library;
}

std::string format_preset_list(std::span<const PresetEntry> entries) {
  std::string out;
  for (const PresetEntry& entry : entries) {
    // For example, a "User" preset with no category prints "User" padded to 8, a space, "-" padded
    // to 14, a space, then the name.
    out += padded(preset_kind_text(entry.kind), 8);
    out += ' ';
    out += padded(entry.category ? *entry.category : "-", 14);
    out += ' ';
    out += entry.name;
    out += '\n';
  }
  return out;
}

void print_preset_list(const PresetOwner& owner, const std::optional<std::string>& presets_dir) {
  const PresetLibrary library = open_run_preset_library(owner, presets_dir);
  const std::vector<PresetEntry> entries = enumerate_presets(library);
  if (!entries.empty()) {
    const std::string text = format_preset_list(entries);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return;
  }
  print_error("no presets for " + owner.plugin_name);
  // The hint is printed only when the library has a user folder.
  if (library.user_dir) {
    print_error("(user presets would live in " + path_to_utf8(*library.user_dir) + ")");
  }
}

bool load_preset_into_plugin(const PresetLibrary& library, Params& params, std::string_view query) {
  const std::optional<PresetEntry> entry = find_preset(library, query);
  if (!entry) {
    print_error("no preset matching " + quote_escaped(query));
    return false;
  }
  // Through the address, so the preset loaded is the one that the name resolved to.
  const Result<PluginState> state = load_preset_state(library, entry->uri);
  if (!state) {
    print_error("failed to load preset " + quote_escaped(entry->name) + ": " + state.error());
    return false;
  }
  // Plain values are applied first, and extra state, when the preset has any, is loaded after
  // them.
  params.set_plain_values(state->entries);
  if (state->extra_state) params.load_extra_state(*state->extra_state);
  verbose_line("loaded preset \"" + entry->name + "\" (" +
               std::string(preset_kind_text(entry->kind)) + ")");
  return true;
}

bool apply_launch_preset(const PluginType& plugin, const std::optional<std::string>& presets_dir,
                         Params& params, std::string_view preset) {
  const PresetLibrary library = open_run_preset_library(preset_owner(plugin), presets_dir);
  return load_preset_into_plugin(library, params, preset);
}

std::vector<PresetListItem> editor_list_presets(const PresetOwner& owner,
                                                const std::optional<std::string>& presets_dir) {
  std::vector<PresetListItem> items;
  for (PresetEntry& entry : enumerate_presets(open_run_preset_library(owner, presets_dir))) {
    PresetListItem item;
    // The list keeps enumerate_presets' order. Strings are moved out of the temporary entries
    // after the label is built from them.
    item.label = entry.category ? *entry.category + " / " + entry.name : entry.name;
    item.uri = std::move(entry.uri);
    item.name = std::move(entry.name);
    item.category = std::move(entry.category);
    item.is_user = entry.kind == PresetKind::User;
    items.push_back(std::move(item));
  }
  return items;
}

bool editor_load_preset(const PresetOwner& owner, const std::optional<std::string>& presets_dir,
                        const LockedParams& plugin, std::string_view query) {
  const PresetLibrary library = open_run_preset_library(owner, presets_dir);
  bool loaded = false;
  // The whole lookup and apply runs under the lock. A poisoned lock is reported separately from a
  // preset that fails to load, which load_preset_into_plugin reports itself.
  if (!plugin([&](Params& params) { loaded = load_preset_into_plugin(library, params, query); })) {
    print_error("could not lock plugin to load preset");
    return false;
  }
  return loaded;
}

std::optional<std::string> editor_save_preset(const PresetOwner& owner, const LockedParams& plugin,
                                              const PresetMetadata& metadata) {
  const PresetLibrary library = library_with_bundled_factory(owner);
  const std::optional<std::vector<ParamValue>> values = capture_values(plugin);
  if (!values) return std::nullopt;
  const Result<PresetEntry> saved = save_user_preset(library, metadata, *values, {});
  if (!saved) {
    print_error("failed to save preset: " + saved.error());
    return std::nullopt;
  }
  verbose_line("saved preset \"" + saved->name + "\" -> " + path_to_utf8(saved->path));
  return saved->uri;
}

std::optional<WrittenPreset> write_preset_file(const fs::path& target,
                                               std::span<const std::uint8_t> state) {
  // The stem is made valid UTF-8 lossily; a target with no file name is named "Preset".
  const std::string stem =
      target.has_filename() ? to_valid_utf8_lossy(path_to_utf8(target.stem())) : "Preset";
  WrittenPreset written;
  // The uuid is made once, before writing, so it stays the same however many names the writer
  // tries; written.name is left as the last name it encoded.
  written.uuid = new_preset_uuid();
  const auto path = write_new_preset_file(target.parent_path(), stem, [&](const std::string& name) {
    written.name = name;
    PresetMetadata metadata;
    metadata.uuid = written.uuid;
    metadata.name = name;
    return encode_preset_file(metadata, state);
  });
  if (!path) {
    print_error("failed to write " + path_to_utf8(target) + ": " + path.error());
    return std::nullopt;
  }
  written.path = *path;
  verbose_line("saved preset -> " + path_to_utf8(written.path));
  return written;
}

std::optional<std::string> save_preset_as_untitled(const PresetOwner& owner,
                                                   const std::optional<fs::path>& user_dir,
                                                   const LockedParams& plugin) {
  const std::optional<std::vector<ParamValue>> values = capture_values(plugin);
  if (!values) return std::nullopt;
  // The values are captured under the lock and encoded after it is released, before the folder is
  // checked.
  const std::vector<std::uint8_t> state = state_write(owner.identity, *values, {}, {});
  if (!user_dir) {
    print_error("save-as: no user preset directory available");
    return std::nullopt;
  }
  std::error_code ec;
  fs::create_directories(*user_dir, ec);
  if (ec) {
    print_error("save-as: mkdir " + path_to_utf8(*user_dir) + ": " + ec.message());
    return std::nullopt;
  }
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // The time is clamped to 0 for a clock set before the epoch, giving names like "Untitled
  // 12345.kovrapreset".
  const long long seconds =
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  const std::optional<WrittenPreset> written = write_preset_file(
      *user_dir / ("Untitled " + std::to_string(seconds) + "." + std::string(kPresetExtension)),
      state);
  return written_user_preset_uri(owner, written);
}

std::optional<std::string> save_preset_as_dialog(const PresetOwner& owner,
                                                 const std::optional<fs::path>& user_dir,
                                                 const LockedParams& plugin,
                                                 const PresetPathChooser& choose) {
  // Read before the dialog opens: the plug-in stays unlocked while the user makes up their mind.
  const std::optional<std::vector<ParamValue>> values = capture_values(plugin);
  if (!values) return std::nullopt;
  const std::vector<std::uint8_t> state = state_write(owner.identity, *values, {}, {});
  PresetSaveDialog dialog{"Save preset for " + owner.plugin_name, "kovra preset",
                          std::string(kPresetExtension), "Preset." + std::string(kPresetExtension),
                          std::nullopt};
  if (user_dir) {
    std::error_code ec;
    // A failure here is ignored; the dialog still opens with this folder proposed.
    fs::create_directories(*user_dir, ec);  // without it the dialog starts elsewhere
    dialog.folder = user_dir;
  }
  const std::optional<fs::path> chosen = choose(dialog);
  if (!chosen) return std::nullopt;
  return written_user_preset_uri(owner, write_preset_file(*chosen, state));
}

PresetHooks build_preset_hooks(const PresetOwner& owner, LockedParams plugin,
                               std::optional<std::string> presets_dir) {
  PresetHooks hooks;
  // Each hook holds its own copies of owner, presets_dir and plugin, so the hooks outlive the
  // arguments.
  hooks.list = [owner, presets_dir] { return editor_list_presets(owner, presets_dir); };
  hooks.load = [owner, presets_dir, plugin](std::string_view query) {
    return editor_load_preset(owner, presets_dir, plugin, query);
  };
  hooks.save = [owner, plugin](const PresetMetadata& metadata) {
    return editor_save_preset(owner, plugin, metadata);
  };
  // The user folder is resolved once here from the process environment, not on each save.
  hooks.save_as = [owner, plugin, user_dir = user_preset_dir(owner.vendor, owner.plugin_name)] {
    return save_preset_as_untitled(owner, user_dir, plugin);
  };
  return hooks;
}

void save_preset_as(PresetHooks& hooks) {
  // A failed save leaves `current` unchanged.
  if (std::optional<std::string> uri = hooks.save_as()) hooks.current = std::move(uri);
}

void save_current_preset(PresetHooks& hooks) {
  if (!hooks.current) {
    save_preset_as(hooks);
    return;
  }
  const std::vector<PresetListItem> items = hooks.list();
  // The current preset must still be listed with the same address and as a user preset; otherwise
  // the save falls back to save-as.
  const auto current = std::find_if(items.begin(), items.end(), [&](const PresetListItem& item) {
    return item.uri == *hooks.current && item.is_user;
  });
  if (current == items.end()) {
    save_preset_as(hooks);
    return;
  }
  PresetMetadata metadata;
  metadata.name = current->name;
  // The listed name and category are passed on so the rewrite keeps them; a missing category is
  // sent as an empty string.
  metadata.category = current->category.value_or(std::string());
  if (std::optional<std::string> uri = hooks.save(metadata)) hooks.current = std::move(uri);
}

}  // namespace kovra::standalone
