#include "src/export/resample.hpp"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "src/export/wav.hpp"

namespace quorvane {
namespace {

// Frames handed to the converter at a time.
constexpr std::size_t kChunkFrames = 4096;
// How far the converter's filter reaches from an output frame, in frames at the lower of the two
// rates, with room to spare (the high-quality filter spans about 100 of them to either side).
constexpr std::uint64_t kFilterReach = 256;

// The clip is continued past both ends by its odd reflection about its first and last frame
// (x[-i] = 2 x[0] - x[i]), so the filter sees a signal whose value and slope go on smoothly
// instead of a jump to silence: a take cut from the middle of a recording would otherwise ring
// at its edges, and an unedited file would not come back as it was. The extension is a whole
// number of rate periods long, so the output frame that lines up with the clip's first frame
// is a whole number of frames in.
struct EdgeExtension {
  std::uint64_t in_frames = 0;
  std::uint64_t out_frames = 0;
};

EdgeExtension edge_extension(std::uint32_t from, std::uint32_t to) {
  const std::uint64_t divisor = std::gcd(from, to);
  const std::uint64_t in_period = from / divisor;
  const std::uint64_t out_period = to / divisor;
  const std::uint64_t reach = kFilterReach * from / std::min(from, to);
  const std::uint64_t periods = (reach + in_period - 1) / in_period;
  return {periods * in_period, periods * out_period};
}

float finite_or_silence(float x) {
  return std::isfinite(x) ? x : 0.0f;
}

// Frame v of the clip continued by its reflections: frames [0, pad) come before the clip,
// [pad, pad + frames) are the clip, the rest follow it.
class ExtendedClip {
 public:
  ExtendedClip(const ClipBuffer& clip, std::uint64_t pad) : clip_(clip), pad_(pad) {}
  std::uint64_t frames() const { return 2 * pad_ + clip_.frames; }

  void copy(std::uint64_t first, std::size_t count, float* out) const {
    const std::size_t channels = clip_.channels;
    const std::uint64_t last = clip_.frames - 1;
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint64_t v = first + k;
      for (std::size_t c = 0; c < channels; ++c) {
        float value = 0.0f;
        if (v < pad_) {
          const std::uint64_t mirror = std::min(pad_ - v, last);
          value = 2.0f * sample(0, c) - sample(mirror, c);
        } else if (v < pad_ + clip_.frames) {
          value = sample(v - pad_, c);
        } else {
          const std::uint64_t mirror = last - std::min(v - pad_ - last, last);
          value = 2.0f * sample(last, c) - sample(mirror, c);
        }
        out[k * channels + c] = value;
      }
    }
  }

 private:
  float sample(std::uint64_t frame, std::size_t channel) const {
    return finite_or_silence(clip_.samples[frame * clip_.channels + channel]);
  }

  const ClipBuffer& clip_;
  std::uint64_t pad_;
};

// Takes the converter's output, drops the frames of the leading extension and keeps `out`'s
// frames; the rest is the trailing extension.
class OutputWindow {
 public:
  OutputWindow(ClipBuffer& out, std::uint64_t skip) : out_(out), skip_(skip) {}
  bool full() const { return filled_ == out_.frames; }
  std::size_t filled() const { return filled_; }

  void take(const float* frames, std::size_t count) {
    const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, count));
    skip_ -= skipped;
    const std::size_t kept = std::min(count - skipped, out_.frames - filled_);
    std::copy_n(frames + skipped * out_.channels, kept * out_.channels,
                out_.samples.data() + filled_ * out_.channels);
    filled_ += kept;
  }

 private:
  ClipBuffer& out_;
  std::uint64_t skip_;
  std::size_t filled_ = 0;
};

class Converter {
 public:
  Converter(std::uint32_t from, std::uint32_t to, unsigned channels) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_LINEAR_PHASE);
    // One thread: the conversion runs on the caller's thread like the rest of a file's work.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    // The filter design shares the library's FFT tables between converters.
    const std::lock_guard lock(design_mutex());
    soxr_ = soxr_create(from, to, channels, &error_, &io, &quality, &runtime);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (soxr_ == nullptr) return;
    const std::lock_guard lock(design_mutex());
    soxr_delete(soxr_);
  }

  soxr_error_t error() const { return error_ != nullptr ? error_ : soxr_error(soxr_); }

  // Converts `frames` input frames (null: the end of the input), handing the output to `sink`
  // until the window is full.
  soxr_error_t feed(const float* input, std::size_t frames, std::vector<float>& scratch,
                    std::size_t channels, OutputWindow& sink) {
    const std::size_t room = scratch.size() / channels;
    do {
      std::size_t used = 0;
      std::size_t made = 0;
      if (soxr_error_t e = soxr_process(soxr_, input, frames, input ? &used : nullptr,
                                        scratch.data(), room, &made)) {
        return e;
      }
      sink.take(scratch.data(), made);
      if (input == nullptr ? made == 0 : used == 0 && made == 0) break;
      if (input != nullptr) {
        input += used * channels;
        frames -= used;
      }
    } while (!sink.full() && (input == nullptr || frames > 0));
    return nullptr;
  }

 private:
  static std::mutex& design_mutex() {
    static std::mutex mutex;
    return mutex;
  }

  soxr_t soxr_ = nullptr;
  soxr_error_t error_ = nullptr;
};

}  // namespace

std::uint64_t frames_at_rate(std::uint64_t frames, std::uint32_t from, std::uint32_t to) {
  if (frames == 0 || from == 0) return 0;
  __extension__ typedef unsigned __int128 u128;
  const u128 wide = (u128{frames} * to + from / 2) / from;
  if (wide > std::numeric_limits<std::uint64_t>::max()) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(wide), 1);
}

namespace {

kovra::Result<std::size_t> resampled_sample_count(std::size_t frames, std::size_t channels,
                                                  std::uint32_t target_rate) {
  const auto count = checked_mul(frames, channels);
  if (!count) return kovra::Error{"preview WAV is too large to resample"};
  if (const std::uint64_t most = max_wav_clip_samples(target_rate); *count > most) {
    return kovra::Error{"preview WAV is too large to resample (" + std::to_string(*count) +
                        " samples, at most " + std::to_string(most) + ")"};
  }
  return *count;
}

}  // namespace

kovra::Status check_resample_size(std::uint64_t frames, std::size_t channels, std::uint32_t from,
                                  std::uint32_t to) {
  if (to == 0 || to == from) return {};
  const std::uint64_t resampled = frames_at_rate(frames, from, to);
  if (resampled > std::numeric_limits<std::size_t>::max()) {
    return kovra::Error{"preview WAV is too long to resample"};
  }
  auto count = resampled_sample_count(static_cast<std::size_t>(resampled), channels, to);
  if (!count) return kovra::Error{count.error()};
  return {};
}

kovra::Result<ClipBuffer> resample_clip(ClipBuffer clip, std::uint32_t target_rate,
                                        const ProgressSpan& progress) {
  if (target_rate == 0 || target_rate == clip.sample_rate) return clip;
  if (!clip_is_consistent(clip)) return kovra::Error{"clip samples do not match its frame count"};
  if (clip.sample_rate == 0) return kovra::Error{"cannot resample a clip without a sample rate"};
  const std::uint64_t frames = frames_at_rate(clip.frames, clip.sample_rate, target_rate);
  if (frames > std::numeric_limits<std::size_t>::max()) {
    return kovra::Error{"preview WAV is too long to resample"};
  }
  return resample_clip_to(clip, target_rate, static_cast<std::size_t>(frames), progress);
}

kovra::Result<ClipBuffer> resample_clip_to(const ClipBuffer& clip, std::uint32_t target_rate,
                                           std::size_t frames, const ProgressSpan& progress) {
  if (!clip_is_consistent(clip)) return kovra::Error{"clip samples do not match its frame count"};
  if (clip.sample_rate == 0 || target_rate == 0) {
    return kovra::Error{"cannot resample a clip without a sample rate"};
  }
  const auto count = resampled_sample_count(frames, clip.channels, target_rate);
  if (!count) return kovra::Error{count.error()};

  ClipBuffer out;
  out.channels = clip.channels;
  out.sample_rate = target_rate;
  out.frames = frames;
  out.source_end = frames;
  out.samples.resize(*count);
  if (frames == 0 || clip.frames == 0 || clip.channels == 0) return out;

  const EdgeExtension extension = edge_extension(clip.sample_rate, target_rate);
  const ExtendedClip input(clip, extension.in_frames);
  OutputWindow window(out, extension.out_frames);
  Converter converter(clip.sample_rate, target_rate, static_cast<unsigned>(clip.channels));
  if (soxr_error_t e = converter.error()) return kovra::Error{std::string("resampler: ") + e};

  const std::size_t channels = clip.channels;
  std::vector<float> chunk(kChunkFrames * channels);
  // The converter hands out what fits and keeps the rest for the next call, at any ratio.
  std::vector<float> scratch(2 * kChunkFrames * channels);
  for (std::uint64_t first = 0; first < input.frames() && !window.full(); first += kChunkFrames) {
    if (first % (64 * kChunkFrames) == 0 && !progress.report(first, input.frames())) {
      return kovra::Error{std::string(kWorkCancelled)};
    }
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunkFrames, input.frames() - first));
    input.copy(first, n, chunk.data());
    if (soxr_error_t e = converter.feed(chunk.data(), n, scratch, channels, window)) {
      return kovra::Error{std::string("resampler: ") + e};
    }
  }
  if (!window.full()) {
    if (soxr_error_t e = converter.feed(nullptr, 0, scratch, channels, window)) {
      return kovra::Error{std::string("resampler: ") + e};
    }
  }
  // The trailing extension outlasts any length asked for near the clip's own; should the
  // converter still stop short, the last frame is held rather than dropping to silence.
  const std::size_t filled = window.filled();
  for (std::size_t f = std::max<std::size_t>(filled, 1); f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      out.samples[f * channels + c] = out.samples[(f - 1) * channels + c];
    }
  }
  return out;
}

}  // namespace quorvane
