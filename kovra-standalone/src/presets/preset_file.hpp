// Preset files (".kovrapreset"): one saved plug-in state blob behind a short text header of
// metadata. Layout, all integers little-endian:
//   "KVPS" | u32 version 1 | u32 header length h | h bytes of UTF-8 "key=value\n" lines |
//   u64 state length s | s state bytes (stored unchanged) | anything after is ignored.
// Both functions are pure: no file input or output, and the state bytes are never looked into.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kovra::standalone {

// The largest preset or state file the host reads into memory.
inline constexpr std::uint64_t kMaxPresetFileBytes = 64ull * 1024 * 1024;

struct PresetMetadata {
  std::string uuid{};
  std::string name{};
  std::string category{};
  std::string author{};
  std::string comment{};
  std::vector<std::string> tags{};
  bool is_default = false;  // the header key "default"

  bool operator==(const PresetMetadata&) const = default;
};

struct PresetFile {
  PresetMetadata metadata;
  std::vector<std::uint8_t> state;  // a copy of the file's state section
};

// The parsed file, or nothing when the bytes are not a well-formed preset file. Every length
// is checked against the buffer before use, so any input is safe to pass.
std::optional<PresetFile> parse_preset_file(std::span<const std::uint8_t> bytes);

// A complete preset file. Line breaks are removed from every value and commas from every tag,
// so what is written always reads back as one line per key. Fails only when the header would
// not fit its 32-bit length field.
Result<std::vector<std::uint8_t>> encode_preset_file(const PresetMetadata& metadata,
                                                     std::span<const std::uint8_t> state);

}  // namespace kovra::standalone
