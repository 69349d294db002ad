// What a plug-in declares about itself before it is constructed: its descriptor and the bus
// layouts a host may run it in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

struct PluginDescriptor {
  std::string_view name;
  std::string_view vendor;
  std::string_view url;
  std::string_view version;
  std::string_view short_name;
  // Two identifier fields that hosts of different plug-in formats read; plug-ins give both.
  std::string_view identifier;
  std::string_view bundle_identifier;
  std::string_view category;
  std::string_view plugin_code;        // four characters
  std::string_view type_code;          // four characters
  std::string_view manufacturer_code;  // four characters
};

// A bus's channels: mono (1), stereo (2) or an explicit count.
struct ChannelSpec {
  enum class Kind : std::uint8_t { Mono, Stereo, Count };
  Kind kind = Kind::Mono;
  std::uint32_t count = 0;  // read only for Kind::Count

  static ChannelSpec mono() { return {Kind::Mono, 0}; }
  static ChannelSpec stereo() { return {Kind::Stereo, 0}; }
  static ChannelSpec of(std::uint32_t n) { return {Kind::Count, n}; }
  std::uint32_t channels() const;
  friend bool operator==(const ChannelSpec&, const ChannelSpec&) = default;
};

struct Bus {
  ChannelSpec spec;
  std::string name;
  friend bool operator==(const Bus&, const Bus&) = default;
};

struct BusLayout {
  std::vector<Bus> inputs;
  std::vector<Bus> outputs;

  // Sums over the buses, in 64 bits so that no count of channels can wrap.
  std::uint64_t total_inputs() const;
  std::uint64_t total_outputs() const;
  friend bool operator==(const BusLayout&, const BusLayout&) = default;
};

}  // namespace kovra
