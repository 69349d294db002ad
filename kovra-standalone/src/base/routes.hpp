// Channel routes: how device channels map to the plug-in's channels, on the way in (captured
// frames to plug-in inputs) and on the way out (plug-in outputs to the device buffer). A route
// travels between threads as one machine word, its route code, in an atomic cell.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-standalone/src/base/devices.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"

namespace kovra::standalone {

enum class RouteKind : unsigned char { Direct, Stereo, Mono };

struct ChannelRoute {
  RouteKind kind = RouteKind::Direct;
  std::size_t base = 0;  // 0-based device channel of Stereo and Mono

  static ChannelRoute direct() { return {}; }
  static ChannelRoute stereo(std::size_t base) { return {RouteKind::Stereo, base}; }
  static ChannelRoute mono(std::size_t base) { return {RouteKind::Mono, base}; }
  bool operator==(const ChannelRoute&) const = default;
};

// The cell holding a route code; read once per block by the audio thread.
using RouteCell = std::atomic<std::size_t>;

// "direct" or "all" (any letter case), a channel "3" (Mono at 2) or a pair "3-4" (Stereo at 2),
// with white space allowed around the text and the numbers. Channels are numbered from 1.
// Absent when the text is none of these, including a channel number whose route code would not
// fit in a word: such a number never wraps round to another channel.
std::optional<ChannelRoute> parse_channel_route(std::string_view text);

// Direct is 0, Stereo at k is 2k + 1, Mono at k is 2k + 2.
std::size_t encode_route(ChannelRoute route);
ChannelRoute decode_route(std::size_t code);

// Start-up use of --input-channels / --output-channels: a valid text stores its route in the
// cell; an invalid one leaves the cell alone and warns with the text as the user wrote it.
// `option` is the option's name, e.g. "--input-channels".
void apply_route_option(std::string_view option, const std::optional<std::string>& text,
                        RouteCell& cell, const WarningSink& warn = warn_on_stderr);

// Writes one block of interleaved device samples (every sample of `device_buffer`) from the
// plug-in's output channels, each holding at least `frames` samples. Audio thread: no
// allocation, no locks.
void route_outputs_to_device(std::span<float> device_buffer, std::size_t device_channels,
                             std::size_t frames, std::span<const std::vector<float>> outputs,
                             bool output_enabled, ChannelRoute route);

// Adds one captured frame into the plug-in inputs at sample `index`. `frame` holds the capture
// slots (at least one); only the first `frame_channels` of them can be routed.
void add_capture_frame(std::span<const float> frame, std::size_t frame_channels,
                       std::span<std::vector<float>> inputs, std::size_t index, ChannelRoute route);

// Moves up to `frames` captured frames, oldest first, from the ring into the inputs (which
// hold `frames` zeros); returns how many it moved. Samples past that stay zero and frames left
// in the ring wait for the next block. The ring offers size_approx() and try_pop() returning
// an optional frame with data() and size().
template <typename Ring>
std::size_t route_capture_to_inputs(Ring& ring, std::size_t frame_channels,
                                    std::span<std::vector<float>> inputs, std::size_t frames,
                                    ChannelRoute route) {
  const std::size_t available = std::min(frames, ring.size_approx());
  std::size_t moved = 0;
  while (moved < available) {
    auto frame = ring.try_pop();
    if (!frame) break;
    add_capture_frame(std::span<const float>(frame->data(), frame->size()), frame_channels, inputs,
                      moved, route);
    ++moved;
  }
  return moved;
}

}  // namespace kovra::standalone
