// Sample-rate conversion of clips read from or written back to WAV files at another rate than the
// host's. Band-limited (libsoxr at its high-quality setting, linear phase), so a file that is
// read in and written back unedited keeps its spectrum up to 0.913 of the lower Nyquist
// frequency and its samples to within the converter's precision.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/result.hpp"
#include "src/clip_buffer.hpp"
#include "src/progress.hpp"

namespace quorvane {

// The nearest whole number of frames (halves up) that `frames` frames at `from` Hz last at `to`
// Hz; at least 1 for a clip that has any.
std::uint64_t frames_at_rate(std::uint64_t frames, std::uint32_t from, std::uint32_t to);

// Whether `frames` frames of `channels` channels at `from` Hz may be resampled to `to` Hz: the
// result must be countable ("preview WAV is too long to resample") and hold no more samples than
// a clip read from a file may ("preview WAV is too large to resample"). A target of 0 or `from`
// itself needs no resampling and passes. Lets a file be refused from its header alone.
kovra::Status check_resample_size(std::uint64_t frames, std::size_t channels, std::uint32_t from,
                                  std::uint32_t to);

// `frames_at_rate` of the clip's length, as the clip of that many frames would be resampled:
// a target of 0 or the clip's own rate returns it unchanged, an empty clip stays empty.
kovra::Result<ClipBuffer> resample_clip(ClipBuffer clip, std::uint32_t target_rate,
                                        const ProgressSpan& progress = {});

// The clip at `target_rate` as exactly `frames` frames, so that audio read from a file can be
// written back with the file's own length. Non-finite samples count as silence. Reports its
// progress and stops with kWorkCancelled when told to.
kovra::Result<ClipBuffer> resample_clip_to(const ClipBuffer& clip, std::uint32_t target_rate,
                                           std::size_t frames, const ProgressSpan& progress = {});

}  // namespace quorvane
