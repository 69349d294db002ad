// What the host knows of the plug-in it runs before any instance exists: the program's entry
// fills this from the plug-in's descriptor and bus-layout list, and the host reaches the
// plug-in only through it. The audio host adds the operations it needs to build and drive an
// instance here.
#pragma once

#include <vector>

#include "kovra-core/src/plugin_descriptor.hpp"

namespace kovra::standalone {

struct PluginType {
  PluginDescriptor descriptor;
  std::vector<BusLayout> bus_layouts;  // in the plug-in's list order
};

}  // namespace kovra::standalone
