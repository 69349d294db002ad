// The recorder's static face: its descriptor, identity value and the bus layouts it offers.
#pragma once

#include <cstdint>
#include <vector>

#include "kovra-core/src/plugin_descriptor.hpp"

namespace quorvane {

inline constexpr kovra::PluginDescriptor kDescriptor{
    .name = "Quorvane-Recorder",
    .vendor = "Quorvane-Music",
    .url = "https://www.quorvane-music.com",
    .version = "0.2.2",
    .short_name = "quorvane-recorder",
    .identifier = "com.quorvane-music.quorvane-recorder",
    .bundle_identifier = "com.quorvane-music.quorvane-recorder",
    .category = "Fx",
    .plugin_code = "QvRc",
    .type_code = "aufx",
    .manufacturer_code = "Quor",
};

// Guards state blobs and presets against those of other plug-ins. Read as ASCII from the most
// significant byte it spells "QvRcQuor"; it never changes, since every saved state carries it.
inline constexpr std::uint64_t kPluginIdentity = 0x5176526351756f72ULL;

// Layout 0: one stereo input and one stereo output bus, 1: the same in mono; all named "Main".
std::vector<kovra::BusLayout> bus_layouts();

}  // namespace quorvane
