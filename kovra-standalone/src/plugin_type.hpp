// What the host knows of the plug-in it runs before any instance exists: the program's entry
// fills this from the plug-in's descriptor and bus-layout list, and the host reaches the
// plug-in only through it. The audio host adds the operations it needs to build and drive an
// instance here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovra::standalone {

// Channel totals of one bus layout: the channels of all its input buses, and of all its
// output buses.
struct BusLayoutChannels {
  std::uint64_t inputs = 0;
  std::uint64_t outputs = 0;
};

struct PluginType {
  std::string name;                            // the descriptor's name, for messages
  std::string vendor;                          // the descriptor's vendor
  std::uint64_t identity = 0;                  // the identity value the plug-in's state blobs carry
  std::vector<BusLayoutChannels> bus_layouts;  // in the plug-in's list order
};

}  // namespace kovra::standalone
