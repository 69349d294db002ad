// How presets are named on disk and addressed: file-name cleaning, the "kovra-preset://"
// addresses, the user preset folder and fresh preset identifiers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-standalone/src/base/environment.hpp"

namespace kovra::standalone {

inline constexpr std::string_view kPresetUriScheme = "kovra-preset://";
inline constexpr std::string_view kPresetExtension = "kovrapreset";

// The text made safe as one path component: every run of control characters and of
// " * / : < > ? \ | becomes one "-", then white space, "-" and "." are trimmed from both ends.
// The result may be empty.
std::string sanitize_file_name(std::string_view text);

// "kovra-preset://<vendor>/<plug-in>/<id>", vendor and plug-in names cleaned as file names.
std::string preset_uri(std::string_view vendor, std::string_view plugin_name, std::string_view id);

struct PresetUri {
  std::string vendor;
  std::string plugin;
  std::string id;  // everything after the plug-in part, further "/" included
};

// The three parts of an address; nothing unless all three are present and non-empty.
std::optional<PresetUri> parse_preset_uri(std::string_view text);

// Where the user's data folders are, by the system's rules. POSIX: XDG_DATA_HOME when it is a
// non-empty absolute path, else $HOME/.local/share; nothing when neither is usable, since an
// empty or relative HOME would put presets wherever the program happened to be started.
std::optional<std::filesystem::path> xdg_data_base(const EnvLookup& env);
// Windows: the value of APPDATA; nothing when it is unset.
std::optional<std::filesystem::path> app_data_base(const EnvLookup& env);
// The rule of the system the program runs on (one implementation per operating system).
std::optional<std::filesystem::path> user_data_base(const EnvLookup& env);

// <base>/kovra/<vendor>/<plug-in>/presets under user_data_base; nothing without a base.
std::optional<std::filesystem::path> user_preset_dir(std::string_view vendor,
                                                     std::string_view plugin_name,
                                                     const EnvLookup& env = process_env);
// A fresh version-4 UUID text (36 lowercase characters, 8-4-4-4-12), for preset identifiers.
std::string new_preset_uuid();

// SipHash-1-3 of `word` under a per-thread random key (the key's first word moves on after
// every draw), mixed with the clock's sub-second nanoseconds. Only for preset identifiers.
std::uint64_t preset_random_u64(std::uint64_t word);

}  // namespace kovra::standalone
