// The host's view of every preset file of one plug-in: the read-only factory folder, the
// user's folder and the pack folders inside it. Nothing is cached; every operation scans the
// folders again, so it always sees the disk as it is.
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
#include "kovra-core/src/state.hpp"
#include "kovra-standalone/src/base/environment.hpp"
#include "kovra-standalone/src/presets/preset_file.hpp"
#include "platform/result.hpp"

namespace kovra::standalone {

// Where a preset comes from; also the first sort key of a listing.
enum class PresetKind : std::uint8_t { Factory, User, Pack };

// "factory", "user" or "pack".
std::string_view preset_kind_text(PresetKind kind);

struct PresetLibrary {
  std::string vendor;       // the plug-in descriptor's vendor name
  std::string plugin_name;  // the plug-in descriptor's name
  std::optional<std::filesystem::path> factory_dir;
  std::optional<std::filesystem::path> user_dir;
  std::uint64_t plugin_identity = 0;  // presets whose state carries another identity are skipped
};

struct PresetEntry {
  std::string uuid;  // empty when the file has none (and none could be given to it)
  std::string name;
  // The header's category, else the name of the sub-folder that holds the file.
  std::optional<std::string> category;
  std::optional<std::string> author;
  std::optional<std::string> comment;
  std::vector<std::string> tags;
  bool is_default = false;
  std::filesystem::path path;
  std::string uri;  // preset_uri of the library's names and `uuid`
  PresetKind kind = PresetKind::User;
};

// Why a preset operation failed; preset_error makes the message users see.
enum class PresetError : std::uint8_t { NotFound, ReadOnly, NoUserDir, BadState, EmptyName, Io };

// The failure's message; `os_text` is the system's error text of an Io failure.
Error preset_error(PresetError error, std::string_view os_text = {});

// A library for the plug-in, its user folder resolved from `env`, without factory folder.
PresetLibrary new_preset_library(std::string_view vendor, std::string_view plugin_name,
                                 std::uint64_t plugin_identity, const EnvLookup& env = process_env);

// Every preset: user and pack presets first win over factory presets of the same uuid, then
// sorted by kind, category (none first) and name. User-folder files without a uuid are given
// one on the way (the file is rewritten). Unreadable folders and files are left out silently.
std::vector<PresetEntry> enumerate_presets(const PresetLibrary& library);

// The preset that `query` names: an address of this plug-in, a uuid, or else a name (the
// first of that name in listing order). An empty query names nothing.
std::optional<PresetEntry> find_preset(const PresetLibrary& library, std::string_view query);

// The decoded state of the preset `query` names.
Result<PluginState> load_preset_state(const PresetLibrary& library, std::string_view query);

// Saves the parameter values (and the plug-in's extra state bytes) as a user preset. A user
// preset of the same name and category is replaced in place: it keeps its uuid, and its
// author, comment, tags and default flag unless `metadata` gives new ones. Otherwise a new
// file is made in the user folder (in a sub-folder for the category); it never replaces a file
// that is there: a taken file name gets " 2", " 3", ... added.
Result<PresetEntry> save_user_preset(const PresetLibrary& library, PresetMetadata metadata,
                                     std::span<const ParamValue> values,
                                     std::span<const std::uint8_t> extra_state);

// Writes a new preset file "<stem>.kovrapreset" into `folder`, or "<stem> 2.kovrapreset",
// "<stem> 3.kovrapreset", ... when that name is taken; never replaces a file. `encode` gives
// the file's bytes for the stem finally used. Returns the written path.
Result<std::filesystem::path> write_new_preset_file(
    const std::filesystem::path& folder, std::string_view stem,
    const std::function<Result<std::vector<std::uint8_t>>(const std::string& stem)>& encode);

// The preset's entry as listed, or nothing when the file is not a preset of this plug-in.
// `root` is the folder the scan started from (a file directly in it has no folder category).
std::optional<PresetEntry> read_preset_entry(const PresetLibrary& library,
                                             const std::filesystem::path& root,
                                             const std::filesystem::path& path, PresetKind kind);

}  // namespace kovra::standalone
