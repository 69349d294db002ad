#include "kovra-core/src/buffer.hpp"

#include "kovra-core/src/fatal.hpp"

namespace kovra {
namespace {

// Narrows one channel slice to [offset, offset + frames), failing loudly when the chunk does not
// lie inside it (also when offset + frames overflows).
template <typename T>
std::span<T> narrow(std::span<T> channel, std::size_t offset, std::size_t frames,
                    const char* what) {
  if (offset > channel.size()) fatal_index_out_of_bounds(what, offset, channel.size());
  if (frames > channel.size() - offset) {
    // Report the end the chunk asked for; saturate rather than wrap when it overflows.
    const std::size_t end = frames > SIZE_MAX - offset ? SIZE_MAX : offset + frames;
    fatal_index_out_of_bounds(what, end, channel.size());
  }
  return channel.subspan(offset, frames);
}

}  // namespace

std::span<const float> AudioBuffer::input(std::size_t i) const {
  if (i >= inputs.size()) fatal_index_out_of_bounds("audio buffer input channel", i, inputs.size());
  return narrow(inputs[i], offset, frames, "audio buffer input chunk");
}

std::span<float> AudioBuffer::output(std::size_t j) const {
  if (j >= outputs.size()) {
    fatal_index_out_of_bounds("audio buffer output channel", j, outputs.size());
  }
  return narrow(outputs[j], offset, frames, "audio buffer output chunk");
}

std::pair<std::span<const float>, std::span<float>> buffer_in_out(const AudioBuffer& buffer,
                                                                  std::size_t i, std::size_t j) {
  return {buffer.input(i), buffer.output(j)};
}

}  // namespace kovra
