// The editor's internal clipboard and the primitives that change a clip's length or copy audio
// out of it. Every primitive either succeeds or leaves the clip exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "src/clip_buffer.hpp"

namespace quorvane {

// Interleaved audio whose samples never change after creation, so the clipboard, history entries
// and a paste can share one array.
struct ClipboardAudio {
  std::shared_ptr<const std::vector<float>> samples;
  std::size_t channels = 0;
  std::size_t frames = 0;
  std::uint32_t sample_rate = 0;
};

// At least one channel and one frame, and channels * frames equal to the sample count.
bool clipboard_audio_is_valid(const ClipboardAudio& audio);

// Crops the clip in place to [start, min(end, frames)).
bool extract_clip_range(ClipBuffer& clip, std::size_t start, std::size_t end);

// Copies [start, end) out of the clip; an end beyond the clip is refused, not clamped.
std::optional<ClipboardAudio> copy_clip_range(const ClipBuffer& clip, std::size_t start,
                                              std::size_t end);

// Writes the audio over the clip from frame `at` on, growing the clip only where the audio runs
// past its end. Returns the written range [at, at + audio.frames).
std::optional<FrameRange> overwrite_at(ClipBuffer& clip, std::size_t at,
                                       const ClipboardAudio& audio);

// Deletes [start, end) and closes the gap.
bool remove_frames(ClipBuffer& clip, std::size_t start, std::size_t end);

// Undoes an overwrite_at: puts back the overwritten samples (when the paste overwrote any) and
// returns the clip to its old length and source range.
bool restore_after_paste(ClipBuffer& clip, std::size_t at,
                         const std::optional<ClipboardAudio>& replaced, std::size_t old_frames,
                         std::uint64_t old_source_start, std::uint64_t old_source_end);

// Inserts the audio before frame `at`.
bool insert_frames(ClipBuffer& clip, std::size_t at, const ClipboardAudio& audio);

// Sets every sample of frames [start, end) to exactly 0.0.
bool silence_frames(ClipBuffer& clip, std::size_t start, std::size_t end);

}  // namespace quorvane
