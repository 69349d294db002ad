/*
 * Copies, crops, inserts, deletes, overwrites and silences frame ranges of an interleaved clip.
 * Each primitive checks the clip, the range and the audio format, and turns frame bounds into
 * sample bounds with overflow-checked products, before it changes anything. A paste is undone by
 * restore_after_paste, given the samples that overwrite_at will replace (copied out first with
 * copy_clip_range), the old frame count and the old source range.
 */
#include "src/dsp/clipboard.hpp"

#include <algorithm>

namespace quorvane {

namespace {

using Offset = std::vector<float>::difference_type;

// Turns a sample index into the vector's iterator difference type for iterator arithmetic.
Offset offset(std::size_t index) {
  return static_cast<Offset>(index);
}

// Sample bounds [start * channels, end * channels) of a frame range, when neither product
// overflows.
std::optional<FrameRange> sample_bounds(std::size_t channels, std::size_t start, std::size_t end) {
  // For 2 channels and frames [3, 7) the sample bounds are [6, 14).
  const auto first = checked_mul(start, channels);
  const auto last = checked_mul(end, channels);
  if (!first || !last) return std::nullopt;
  return FrameRange{*first, *last};
}

bool matches_format(const ClipBuffer& clip, const ClipboardAudio& audio) {
  return audio.channels == clip.channels && audio.sample_rate == clip.sample_rate;
}

}  // namespace

// For example 2 channels and 3 frames need exactly 6 shared samples; a null array or a zero
// dimension is refused.
bool clipboard_audio_is_valid(const ClipboardAudio& audio) {
  if (audio.channels == 0 || audio.frames == 0 || !audio.samples) return false;
  const auto count = checked_mul(audio.channels, audio.frames);
  return count && *count == audio.samples->size();
}

bool extract_clip_range(ClipBuffer& clip, std::size_t start, std::size_t end) {
  // Only the end is clamped, so a start at or past the clip's end returns false.
  const std::size_t clamped_end = std::min(end, clip.frames);
  if (start >= clamped_end) return false;
  // Callers pass a consistent clip; the bounds are checked all the same so that a clip that is
  // not can never be read past its samples.
  const auto bounds = sample_bounds(clip.channels, start, clamped_end);
  if (!bounds || bounds->end > clip.samples.size()) return false;
  clip.samples = std::vector<float>(clip.samples.begin() + offset(bounds->start),
                                    clip.samples.begin() + offset(bounds->end));
  // The old start is kept because both source bounds are offsets from it: source_start 1000
  // cropped to [200, 500) gives 1200 to 1500 and 300 frames, saturating instead of wrapping.
  const std::uint64_t old_source_start = clip.source_start;
  clip.frames = clamped_end - start;
  clip.source_start = kovra::saturating_add<std::uint64_t>(old_source_start, start);
  clip.source_end = kovra::saturating_add<std::uint64_t>(old_source_start, clamped_end);
  return true;
}

std::optional<ClipboardAudio> copy_clip_range(const ClipBuffer& clip, std::size_t start,
                                              std::size_t end) {
  if (!clip_is_consistent(clip) || start >= end || end > clip.frames) return std::nullopt;
  const auto bounds = sample_bounds(clip.channels, start, end);
  if (!bounds) return std::nullopt;
  ClipboardAudio audio;
  audio.samples = std::make_shared<const std::vector<float>>(
      clip.samples.begin() + offset(bounds->start), clip.samples.begin() + offset(bounds->end));
  audio.channels = clip.channels;
  audio.frames = end - start;
  audio.sample_rate = clip.sample_rate;
  return audio;
}

std::optional<FrameRange> overwrite_at(ClipBuffer& clip, std::size_t at,
                                       const ClipboardAudio& audio) {
  // at may equal frames, which appends the audio after the last frame.
  if (!clipboard_audio_is_valid(audio) || !clip_is_consistent(clip) ||
      !matches_format(clip, audio) || at > clip.frames) {
    return std::nullopt;
  }
  const auto written_end = checked_add(at, audio.frames);
  if (!written_end) return std::nullopt;
  // A clip of 10 frames, at 8 and audio of 5 frames: written_end is 13, so the clip grows to 13
  // frames and [8, 13) is returned.
  const std::size_t new_frames = std::max(clip.frames, *written_end);
  const auto new_count = checked_mul(new_frames, clip.channels);
  if (!new_count) return std::nullopt;
  // Resizing first, with zeros, gives the copy room for the part that runs past the old end.
  clip.samples.resize(*new_count, 0.0f);
  std::copy(audio.samples->begin(), audio.samples->end(),
            clip.samples.begin() + offset(at * clip.channels));
  clip.frames = new_frames;
  update_source_end(clip);
  return FrameRange{at, *written_end};
}

bool remove_frames(ClipBuffer& clip, std::size_t start, std::size_t end) {
  if (!clip_is_consistent(clip) || start >= end || end > clip.frames) return false;
  const auto bounds = sample_bounds(clip.channels, start, end);
  if (!bounds) return false;
  clip.samples.erase(clip.samples.begin() + offset(bounds->start),
                     clip.samples.begin() + offset(bounds->end));
  clip.frames -= end - start;
  update_source_end(clip);
  return true;
}

bool restore_after_paste(ClipBuffer& clip, std::size_t at,
                         const std::optional<ClipboardAudio>& replaced, std::size_t old_frames,
                         std::uint64_t old_source_start, std::uint64_t old_source_end) {
  // old_frames above the current count is refused, since overwrite_at only ever grows a clip or
  // keeps its length.
  if (!clip_is_consistent(clip) || at > old_frames || old_frames > clip.frames) return false;
  // In the example above, replaced holds the old frames [8, 10); they go back from sample 8 *
  // channels, and the resize then cuts 13 frames back to 10.
  if (replaced) {
    if (!clipboard_audio_is_valid(*replaced) || !matches_format(clip, *replaced)) return false;
    const auto first = checked_mul(at, clip.channels);
    if (!first) return false;
    const auto last = checked_add(*first, replaced->samples->size());
    // The replaced samples must fit inside the clip as it is now, before it is cut back.
    if (!last || *last > clip.samples.size()) return false;
    std::copy(replaced->samples->begin(), replaced->samples->end(),
              clip.samples.begin() + offset(*first));
  }
  // old_frames <= frames, so this product cannot overflow on a consistent clip.
  clip.samples.resize(old_frames * clip.channels);
  clip.frames = old_frames;
  clip.source_start = old_source_start;
  clip.source_end = old_source_end;
  return true;
}

bool insert_frames(ClipBuffer& clip, std::size_t at, const ClipboardAudio& audio) {
  if (!clipboard_audio_is_valid(audio) || !clip_is_consistent(clip) ||
      !matches_format(clip, audio) || at > clip.frames) {
    return false;
  }
  const auto first = checked_mul(at, clip.channels);
  const auto new_frames = checked_add(clip.frames, audio.frames);
  // The grown sample count is checked for overflow up front, so the insert never meets an
  // impossible size.
  if (!first || !new_frames || !checked_mul(*new_frames, clip.channels)) return false;
  clip.samples.insert(clip.samples.begin() + offset(*first), audio.samples->begin(),
                      audio.samples->end());
  clip.frames = *new_frames;
  update_source_end(clip);
  return true;
}

bool silence_frames(ClipBuffer& clip, std::size_t start, std::size_t end) {
  // The range must lie wholly within the clip; the length and source range stay as they are.
  if (!clip_is_consistent(clip) || start >= end || end > clip.frames) return false;
  const auto bounds = sample_bounds(clip.channels, start, end);
  if (!bounds) return false;
  std::fill(clip.samples.begin() + offset(bounds->start),
            clip.samples.begin() + offset(bounds->end), 0.0f);
  return true;
}

}  // namespace quorvane
