/*
 * Builds each block's AudioBuffer from raw channel pointers, with the ScratchBuffers as backing
 * storage. prepare_scratch_buffers sizes the lists ahead of the stream, and build_audio_buffer
 * grows them only when a block exceeds that, then refills the input and output slices. An input
 * overlapping any of the first 64 outputs is copied into input_copies or dropped. Absent inputs
 * read zero_buffer and absent outputs write into zeroed output_fills. The returned spans point
 * into the scratch, so the next call overwrites what they show.
 */
#include "kovra-standalone/src/audio/scratch_buffers.hpp"

#include <algorithm>
#include <cstdint>

namespace kovra::standalone {
namespace {

// Only this many outputs are checked for sharing memory with an input; the mask has 64 bits.
constexpr std::size_t kAliasChecked = 64;

// Half-open byte ranges overlap when each starts before the other ends; with 0 frames both are
// empty and the test is false. Example: a at 0x1000, b at 0x1008, 4 frames make 16 bytes, and
// 0x1000 < 0x1018 and 0x1008 < 0x1010, so they overlap.
bool overlaps(const float* a, const float* b, std::size_t frames) {
  // Pointers into unrelated arrays compare through their addresses.
  const auto begin_a = reinterpret_cast<std::uintptr_t>(a);
  const auto begin_b = reinterpret_cast<std::uintptr_t>(b);
  const std::uintptr_t bytes = frames * sizeof(float);
  return begin_a < begin_b + bytes && begin_b < begin_a + bytes;
}

template <typename Ptr>
Ptr pointer_at(std::span<Ptr const> pointers, std::size_t i) {
  // An index past the end of the span reads as null, so a short pointer list counts as absent
  // channels instead of being read out of bounds.
  return i < pointers.size() ? pointers[i] : nullptr;
}

}  // namespace

ScratchBuffers new_scratch_buffers() {
  ScratchBuffers scratch;
  scratch.input_slices.reserve(2);
  scratch.output_slices.reserve(2);
  scratch.input_copies.reserve(2);
  scratch.output_fills.reserve(2);
  return scratch;
}

void prepare_scratch_buffers(ScratchBuffers& scratch, std::size_t inputs, std::size_t outputs,
                             std::size_t max_frames) {
  // The slice lists only get capacity because build_audio_buffer clears and refills them each
  // block; copies and fills are resized so that their indices exist.
  scratch.input_slices.reserve(inputs);
  scratch.output_slices.reserve(outputs);
  if (scratch.input_copies.size() < inputs) scratch.input_copies.resize(inputs);
  if (scratch.output_fills.size() < outputs) scratch.output_fills.resize(outputs);
  // Each copy and fill gets capacity for max_frames, so a later assign of up to that many frames
  // does not allocate.
  for (auto& copy : scratch.input_copies) copy.reserve(max_frames);
  for (auto& fill : scratch.output_fills) fill.reserve(max_frames);
  if (scratch.zero_buffer.size() < max_frames) scratch.zero_buffer.resize(max_frames, 0.0f);
}

AudioBuffer build_audio_buffer(ScratchBuffers& scratch, std::span<const float* const> inputs,
                               std::span<float* const> outputs, std::uint32_t input_count,
                               std::uint32_t output_count, std::uint32_t frames,
                               bool drop_aliased) {
  const std::size_t checked = std::min<std::size_t>(output_count, kAliasChecked);
  // Growing here covers a block larger or wider than prepare_scratch_buffers planned for, and
  // allocates only then.
  if (scratch.input_copies.size() < input_count) scratch.input_copies.resize(input_count);
  if (scratch.output_fills.size() < output_count) scratch.output_fills.resize(output_count);
  if (scratch.zero_buffer.size() < frames) scratch.zero_buffer.resize(frames, 0.0f);

  AudioBuffer buffer;
  scratch.input_slices.clear();
  for (std::size_t i = 0; i < input_count; ++i) {
    const float* p = pointer_at(inputs, i);
    if (p == nullptr) {
      // Every absent input shares the one zero buffer; this code never writes to it.
      scratch.input_slices.emplace_back(scratch.zero_buffer.data(), frames);
      continue;
    }
    bool aliased = false;
    // Stops comparing at the first overlapping output.
    for (std::size_t j = 0; j < checked && !aliased; ++j) {
      const float* q = pointer_at(outputs, j);
      aliased = q != nullptr && overlaps(p, q, frames);
    }
    if (!aliased) {
      scratch.input_slices.emplace_back(p, frames);
      continue;
    }
    // Only the first 64 inputs have a bit; a later aliased input is still copied or dropped but
    // goes unflagged.
    if (i < 64) buffer.aliased_inputs |= std::uint64_t{1} << i;
    if (drop_aliased) {
      // An empty span: the plug-in sees no samples for this input.
      scratch.input_slices.emplace_back();
    } else {
      std::vector<float>& copy = scratch.input_copies[i];
      // The copy is taken before the plug-in runs, so its writes to the overlapping output cannot
      // change what it reads here.
      copy.assign(p, p + frames);
      scratch.input_slices.emplace_back(copy.data(), frames);
    }
  }

  scratch.output_slices.clear();
  for (std::size_t j = 0; j < output_count; ++j) {
    float* q = pointer_at(outputs, j);
    if (q == nullptr) {
      // A null output gets a private zeroed buffer to write into; it is zeroed again on the next
      // block that uses it.
      std::vector<float>& fill = scratch.output_fills[j];
      fill.assign(frames, 0.0f);
      q = fill.data();
    }
    scratch.output_slices.emplace_back(q, frames);
  }

  buffer.inputs = scratch.input_slices;
  buffer.outputs = scratch.output_slices;
  buffer.offset = 0;
  buffer.frames = frames;
  return buffer;
}

}  // namespace kovra::standalone
