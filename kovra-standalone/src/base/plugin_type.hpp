// What the host knows of the plug-in it runs: the program's entry fills this from the plug-in's
// descriptor, its bus-layout list and its factory, and the host reaches the plug-in only through
// it and the instances the factory makes.
#pragma once

#include <cstdint>
#include <vector>

#include "kovra-core/src/plugin_descriptor.hpp"
#include "kovra-core/src/plugin_interface.hpp"

namespace kovra::standalone {

struct PluginType {
  PluginDescriptor descriptor;
  std::vector<BusLayout> bus_layouts;  // in the plug-in's list order
  // The identity value of the plug-in's state blobs; presets of other plug-ins carry another.
  std::uint64_t identity = 0;
  PluginFactory create;  // a new, unprepared instance
};

// Channel totals of one bus layout: the channels of all its input buses, and of all its
// output buses.
struct LayoutChannels {
  std::uint64_t inputs = 0;
  std::uint64_t outputs = 0;
  friend bool operator==(const LayoutChannels&, const LayoutChannels&) = default;
};

// The totals of layout `index`; 0 and 0 for an index past the end of the list.
inline LayoutChannels bus_layout_channels(const std::vector<BusLayout>& layouts,
                                          std::uint64_t index) {
  if (index >= layouts.size()) return {};
  const BusLayout& layout = layouts[static_cast<std::size_t>(index)];
  return {layout.total_inputs(), layout.total_outputs()};
}

}  // namespace kovra::standalone
