// Turning per-channel sample pointers into the AudioBuffer a plug-in processes, and the storage
// that view lives in. Reused block after block; nothing shrinks, so once sized for the largest
// block and channel counts no further block allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kovra-core/src/buffer.hpp"

namespace kovra::standalone {

struct ScratchBuffers {
  std::vector<std::span<const float>> input_slices;  // the AudioBuffer's inputs
  std::vector<std::span<float>> output_slices;       // the AudioBuffer's outputs
  std::vector<std::vector<float>> input_copies;      // private copies of aliased inputs
  std::vector<std::vector<float>> output_fills;      // stand-ins for absent outputs
  std::vector<float> zero_buffer;                    // stand-in for absent inputs
};

// Empty, with room for two channels in each list.
ScratchBuffers new_scratch_buffers();

// Sizes the scratch for `inputs` and `outputs` channels and blocks of up to `max_frames`
// frames before the stream starts.
void prepare_scratch_buffers(ScratchBuffers& scratch, std::size_t inputs, std::size_t outputs,
                             std::size_t max_frames);

// The block's AudioBuffer over the channel pointers (a missing or null pointer stands for an
// absent channel). An input whose samples overlap an output's is flagged in `aliased_inputs` and
// handed out as a private copy, or as an empty slice when `drop_aliased` is set, so that a
// plug-in writing its outputs never changes what it reads. The result refers into `scratch`
// and is valid until the scratch is used again.
AudioBuffer build_audio_buffer(ScratchBuffers& scratch, std::span<const float* const> inputs,
                               std::span<float* const> outputs, std::uint32_t input_count,
                               std::uint32_t output_count, std::uint32_t frames, bool drop_aliased);

}  // namespace kovra::standalone
