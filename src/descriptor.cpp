/*
 * Builds the bus layout list anew on each call, and its order fixes each layout's index: stereo at
 * 0, mono at 1.
 */
#include "src/descriptor.hpp"

namespace quorvane {

std::vector<kovra::BusLayout> bus_layouts() {
  using kovra::Bus;
  using kovra::ChannelSpec;
  return {
      {{Bus{ChannelSpec::stereo(), "Main"}}, {Bus{ChannelSpec::stereo(), "Main"}}},
      {{Bus{ChannelSpec::mono(), "Main"}}, {Bus{ChannelSpec::mono(), "Main"}}},
  };
}

}  // namespace quorvane
