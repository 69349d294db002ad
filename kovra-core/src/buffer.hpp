// The view of one block's audio channels handed to a plug-in, narrowed to the current chunk, and
// the per-chunk process context beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "kovra-core/src/events.hpp"

namespace kovra {

// Input and output channels of one block. The channel slices cover the whole block; a chunk is
// the same buffer with `offset` at the chunk start and `frames` its length. The slice lists are
// owned by whoever built the buffer (the host's scratch storage) and outlive it.
struct AudioBuffer {
  std::span<const std::span<const float>> inputs;
  std::span<const std::span<float>> outputs;
  // Bit i: input i (of the first 64) shared memory with an output when the buffer was built, and
  // the builder handed out a private copy or an empty slice instead.
  std::uint64_t aliased_inputs = 0;
  std::size_t offset = 0;
  std::size_t frames = 0;

  std::size_t num_inputs() const { return inputs.size(); }
  std::size_t num_outputs() const { return outputs.size(); }
  // Channel samples [offset, offset + frames). An index or chunk range outside the buffer is a
  // fatal error naming the failing index and length.
  std::span<const float> input(std::size_t i) const;
  std::span<float> output(std::size_t j) const;
};

// Input channel i and output channel j of the current chunk, for processing one channel in place.
std::pair<std::span<const float>, std::span<float>> buffer_in_out(const AudioBuffer& buffer,
                                                                  std::size_t i, std::size_t j);

// Optional callback: current plain value of a parameter, 0.0 for an id that names none. A plain
// function and context pointer, so building one on the audio thread never allocates.
struct ParamReader {
  double (*read)(const void* context, std::uint32_t id) = nullptr;
  const void* context = nullptr;

  explicit operator bool() const { return read != nullptr; }
  double operator()(std::uint32_t id) const { return read(context, id); }
};

// Optional callback: stores a meter value under its meter id.
struct MeterSink {
  void (*write)(void* context, std::uint32_t id, float value) = nullptr;
  void* context = nullptr;

  explicit operator bool() const { return write != nullptr; }
  void operator()(std::uint32_t id, float value) const { write(context, id, value); }
};

// Base of every task-channel handle, so that a plug-in can carry its channels in one list and
// find each one by its concrete type.
class ErasedTaskChannel {
 public:
  virtual ~ErasedTaskChannel() = default;
};
using TaskChannelList = std::vector<std::shared_ptr<ErasedTaskChannel>>;

// What a plug-in's process receives beside the buffer and the chunk's events.
struct ProcessContext {
  const TransportInfo& transport;  // transport at the chunk start
  EventList& output_events;        // offsets relative to the chunk start
  double sample_rate = 0.0;
  std::size_t frames = 0;
  ParamReader param_reader{};
  MeterSink meter_sink{};
  const TaskChannelList* task_channels = nullptr;
  bool host_flag = false;  // carried through unchanged
};

}  // namespace kovra
