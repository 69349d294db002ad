/*
 * Counts channels: each ChannelSpec maps its kind to 1, 2 or its stored count, and the layout sums
 * these over its buses in 64 bits.
 */
#include "kovra-core/src/plugin_descriptor.hpp"

namespace kovra {
namespace {

std::uint64_t total(const std::vector<Bus>& buses) {
  std::uint64_t sum = 0;
  for (const Bus& bus : buses) sum += bus.spec.channels();
  return sum;
}

}  // namespace

std::uint32_t ChannelSpec::channels() const {
  switch (kind) {
    case Kind::Mono:
      return 1;
    case Kind::Stereo:
      return 2;
    case Kind::Count:
      return count;
  }
  // Reached only for a kind outside the enum, which then counts as no channels.
  return 0;
}

std::uint64_t BusLayout::total_inputs() const {
  return total(inputs);
}
std::uint64_t BusLayout::total_outputs() const {
  return total(outputs);
}

}  // namespace kovra
