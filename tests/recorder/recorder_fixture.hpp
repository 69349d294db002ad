// A small host for driving the recorder plug-in chunk by chunk in tests.
#pragma once

#include <span>
#include <vector>

#include "kovra-core/src/buffer.hpp"
#include "kovra-core/src/events.hpp"
#include "src/plugin.hpp"

namespace quorvane::test {

// Owns the channel storage of one chunk and the views an AudioBuffer needs.
struct ChunkIo {
  ChunkIo(std::size_t inputs, std::size_t outputs, std::size_t frames)
      : in(inputs, std::vector<float>(frames)), out(outputs, std::vector<float>(frames)) {
    for (auto& c : in) in_views.emplace_back(c);
    for (auto& c : out) out_views.emplace_back(c);
  }
  kovra::AudioBuffer buffer() const {
    kovra::AudioBuffer b;
    b.inputs = in_views;
    b.outputs = out_views;
    b.frames = in.empty() ? (out.empty() ? 0 : out[0].size()) : in[0].size();
    return b;
  }
  std::vector<std::vector<float>> in, out;
  std::vector<std::span<const float>> in_views;
  std::vector<std::span<float>> out_views;
};

struct Host {
  kovra::TransportInfo transport;
  kovra::EventList events;
  kovra::EventList output_events;

  void process(RecorderPlugin& plugin, const ChunkIo& io) {
    const kovra::ProcessContext context{transport, output_events, 48000.0, io.buffer().frames};
    plugin_process(plugin, io.buffer(), events, context);
  }
};

}  // namespace quorvane::test
