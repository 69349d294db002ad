// Preset files for tests of the preset library and commands: state blobs of the recorder (or
// of another plug-in) wrapped in preset files and written into a folder tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kovra-core/src/state.hpp"
#include "kovra-standalone/src/presets/preset_file.hpp"
#include "src/descriptor.hpp"

namespace kovra::test {

using Bytes = std::vector<std::uint8_t>;

// A recorder state blob with the given "Buffer Length" index and "Record Pause" flag.
inline Bytes recorder_state(double buffer_length, bool record_pause,
                            std::uint64_t identity = quorvane::kPluginIdentity) {
  const std::vector<ParamValue> values = {
      {0, buffer_length}, {1, record_pause ? 1.0 : 0.0}, {2, 0.0}, {3, 0.0}};
  return state_write(identity, values, {}, {});
}

inline Bytes preset_bytes(const standalone::PresetMetadata& metadata, const Bytes& state) {
  return standalone::encode_preset_file(metadata, state).value();
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes a recorder preset file with this uuid and name (and state) at `path`.
inline void write_preset(const std::filesystem::path& path, const std::string& uuid,
                         const std::string& name, const Bytes& state = recorder_state(1, false)) {
  standalone::PresetMetadata metadata;
  metadata.uuid = uuid;
  metadata.name = name;
  write_bytes(path, preset_bytes(metadata, state));
}

}  // namespace kovra::test
