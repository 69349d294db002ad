/*
 * Parses the channel routes the user types, packs them into one word for a RouteCell, and applies
 * them when copying plug-in outputs into the interleaved device buffer and captured frames into
 * plug-in inputs. Code 0 is Direct, odd codes are stereo pairs and even codes are mono channels,
 * with 1-based channel numbers stored as 0-based bases. apply_route_option stores a code only for
 * valid text and leaves the cell unchanged otherwise.
 */
#include "kovra-standalone/src/base/routes.hpp"

#include <cstdint>
#include <limits>

#include "platform/numeric.hpp"
#include "platform/text/number_text.hpp"
#include "platform/text/unicode.hpp"

namespace kovra::standalone {

namespace {

// The encoding and the base limits below assume size_t is 64 bits.
static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "route codes are 64-bit words");

// The highest bases whose route codes (2k + 1, 2k + 2) still fit in a word.
constexpr std::size_t kMaxStereoBase = (std::numeric_limits<std::size_t>::max() - 1) / 2;
constexpr std::size_t kMaxMonoBase = (std::numeric_limits<std::size_t>::max() - 2) / 2;

// A channel number as typed: "+" optional, decimal digits, white space around it allowed.
std::optional<std::uint64_t> channel_number(std::string_view text) {
  auto value = parse_u64_text(trim_unicode_whitespace(text));
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

std::optional<ChannelRoute> parse_channel_route(std::string_view text) {
  const std::string lowered = to_lower_ascii(trim_unicode_whitespace(text));
  // "direct" and "all" both mean channel for channel.
  if (lowered == "direct" || lowered == "all") return ChannelRoute::direct();
  const std::string_view body = lowered;
  // Any dash makes the text a pair: "3-4" gives base 2 and code 5, while "3-5" is rejected because
  // the right channel must follow the left.
  if (const std::size_t dash = body.find('-'); dash != std::string_view::npos) {
    const auto left = channel_number(body.substr(0, dash));
    const auto right = channel_number(body.substr(dash + 1));
    // left + 1 must not wrap, and the pair's code must fit: no overflow lands on a channel.
    if (!left || !right || *left == 0 || *left - 1 > kMaxStereoBase || *right != *left + 1) {
      return std::nullopt;
    }
    return ChannelRoute::stereo(*left - 1);
  }
  const auto channel = channel_number(body);
  // Channel 0 is rejected because numbers start at 1; "3" gives base 2 and code 6.
  if (!channel || *channel == 0 || *channel - 1 > kMaxMonoBase) return std::nullopt;
  return ChannelRoute::mono(*channel - 1);
}

std::size_t encode_route(ChannelRoute route) {
  switch (route.kind) {
    case RouteKind::Direct:
      return 0;
    case RouteKind::Stereo:
      return 2 * route.base + 1;
    case RouteKind::Mono:
      // Mono codes are even and at least 2, so they never collide with Direct's 0.
      return 2 * route.base + 2;
  }
  return 0;
}

ChannelRoute decode_route(std::size_t code) {
  if (code == 0) return ChannelRoute::direct();
  // Reverses encode_route: 5 gives stereo base 2 and 6 gives mono base 2.
  if (code % 2 == 1) return ChannelRoute::stereo((code - 1) / 2);
  return ChannelRoute::mono((code - 2) / 2);
}

void apply_route_option(std::string_view option, const std::optional<std::string>& text,
                        RouteCell& cell, const WarningSink& warn) {
  if (!text) return;
  if (auto route = parse_channel_route(*text)) {
    // The whole route is one word, so a reader sees either the old route or the new one, never a
    // mix of both.
    cell.store(encode_route(*route), std::memory_order_relaxed);
    return;
  }
  warn(std::string(option) + ": ignoring invalid '" + *text +
       "' (expected 'direct', a channel like '3', or a pair like '3-4')");
}

void route_outputs_to_device(std::span<float> device_buffer, std::size_t device_channels,
                             std::size_t frames, std::span<const std::vector<float>> outputs,
                             bool output_enabled, ChannelRoute route) {
  const std::size_t d = device_channels;
  const std::size_t o = outputs.size();
  // Never write past the buffer, whatever the caller claims about its frames.
  const std::size_t f = d == 0 ? 0 : std::min(frames, device_buffer.size() / d);
  // Disabled output, a plug-in without outputs or a device without channels gives silence over the
  // whole buffer.
  if (!output_enabled || o == 0 || d == 0) {
    std::fill(device_buffer.begin(), device_buffer.end(), 0.0f);
    return;
  }
  switch (route.kind) {
    case RouteKind::Direct:
      for (std::size_t frame = 0; frame < f; ++frame) {
        for (std::size_t j = 0; j < d; ++j) {
          // Device channels past the plug-in's outputs repeat its last output: 2 outputs on 4
          // device channels give L, R, R, R.
          device_buffer[frame * d + j] = outputs[std::min(j, o - 1)][frame];
        }
      }
      // A trailing partial frame would otherwise keep whatever the buffer held before.
      std::fill(device_buffer.begin() + static_cast<std::ptrdiff_t>(f * d), device_buffer.end(),
                0.0f);
      return;
    case RouteKind::Stereo: {
      // Every device channel but the routed ones stays silent.
      std::fill(device_buffer.begin(), device_buffer.end(), 0.0f);
      const std::size_t b = route.base;
      // A base past the device's channels leaves the block silent.
      if (f == 0 || b >= d) return;
      // The right channel is written only when the plug-in has a second output and the device has
      // a channel after the base; otherwise only the base gets output 0.
      const bool pair = o >= 2 && b + 1 < d;
      for (std::size_t frame = 0; frame < f; ++frame) {
        device_buffer[frame * d + b] = outputs[0][frame];
        if (pair) device_buffer[frame * d + b + 1] = outputs[1][frame];
      }
      return;
    }
    case RouteKind::Mono: {
      std::fill(device_buffer.begin(), device_buffer.end(), 0.0f);
      const std::size_t b = route.base;
      if (f == 0 || b >= d) return;
      for (std::size_t frame = 0; frame < f; ++frame) {
        float sum = outputs[0][frame];
        if (o >= 2) sum += outputs[1][frame];  // a plain sum, not halved
        device_buffer[frame * d + b] = sum;
      }
      return;
    }
  }
}

void add_capture_frame(std::span<const float> frame, std::size_t frame_channels,
                       std::span<std::vector<float>> inputs, std::size_t index,
                       ChannelRoute route) {
  const std::size_t inputs_count = inputs.size();
  if (inputs_count == 0 || frame.empty()) return;
  // Only channels present both in the stated count and in the frame are read. The caller must pass
  // an index within every input vector.
  const std::size_t p = std::min(frame_channels, frame.size());
  switch (route.kind) {
    case RouteKind::Direct: {
      // With a channel count of 0 the count is still 1, and frame[0] exists because the frame is
      // not empty. Samples are added to what the inputs already hold.
      const std::size_t count = std::max<std::size_t>(std::min(inputs_count, p), 1);
      for (std::size_t j = 0; j < count; ++j) inputs[j][index] += frame[j];
      return;
    }
    case RouteKind::Stereo:
      // Capture channel base goes to input 0 and the next one to input 1, each only when the frame
      // has it.
      if (route.base < p) inputs[0][index] += frame[route.base];
      if (inputs_count >= 2 && route.base + 1 < p) inputs[1][index] += frame[route.base + 1];
      return;
    case RouteKind::Mono:
      if (route.base < p) {
        inputs[0][index] += frame[route.base];
        // One capture channel feeds both of the first two inputs.
        if (inputs_count >= 2) inputs[1][index] += frame[route.base];
      }
      return;
  }
}

}  // namespace kovra::standalone
