/*
 * Turns a clip whose selection runs to its last frame into a shorter loop, in one of two ways.
 * Both edits first run check_tail. WRAP then crossfades the tail over the opening frames and ends
 * the clip where the tail began. ROTATE asks choose_cut for a cut frame near the selection start,
 * puts the audio from the cut first, crossfades the last fade frames into the opening frames, and
 * follows with the frames up to the cut. Each output starts empty from empty_like and is filled
 * only by pushes, so the order of the append calls is the order of the output.
 */
#include "src/dsp/seamless_loop.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/numeric.hpp"

namespace quorvane {

namespace {

// Equals 3x² − 2x³: 0 at x = 0, 1 at x = 1, flat at both ends; x = 0.5 gives (3 − 1) · 0.25 = 0.5.
float smoothstep(float x) {
  return (3.0f - 2.0f * x) * (x * x);
}

// `a` fades out, `b` fades in; b * w is rounded before the single-rounding multiply-add.
float crossfade(float a, float b, float w) {
  const float p = b * w;
  return std::fma(a, 1.0f - w, p);
}

// Half rounded up, e.g. 7 gives 3 + 1 = 4.
std::size_t half_up(std::size_t n) {
  return n / 2 + n % 2;
}

ClipBuffer empty_like(const ClipBuffer& clip, std::size_t sample_count) {
  ClipBuffer out;
  out.samples.reserve(sample_count);
  out.channels = clip.channels;
  // Callers pass a multiple of channels, so this division is exact; the samples themselves are
  // only reserved.
  out.frames = sample_count / clip.channels;
  out.source_start = clip.source_start;
  out.source_end = clip.source_end;
  out.sample_rate = clip.sample_rate;
  return out;
}

void append_frames(ClipBuffer& out, const ClipBuffer& clip, std::size_t first, std::size_t last) {
  // Copies interleaved frames [first, last); callers keep first ≤ last ≤ frames.
  out.samples.insert(out.samples.end(),
                     clip.samples.begin() + static_cast<std::ptrdiff_t>(first * clip.channels),
                     clip.samples.begin() + static_cast<std::ptrdiff_t>(last * clip.channels));
}

// `count` frames that fade from frames [fade_out_first, ...) to frames [fade_in_first, ...).
void append_crossfade(ClipBuffer& out, const ClipBuffer& clip, std::size_t fade_out_first,
                      std::size_t fade_in_first, std::size_t count) {
  const std::size_t channels = clip.channels;
  for (std::size_t k = 0; k < count; ++k) {
    // Callers pass count ≥ 4 (WRAP) or ≥ 2 (ROTATE), so count − 1 is never zero. With count = 4
    // the weights are 0, 7/27, 20/27 and 1, so the first frame is pure fade-out and the last pure
    // fade-in.
    const float w = smoothstep(static_cast<float>(k) / static_cast<float>(count - 1));
    const float* a = clip.samples.data() + (fade_out_first + k) * channels;
    const float* b = clip.samples.data() + (fade_in_first + k) * channels;
    for (std::size_t c = 0; c < channels; ++c) out.samples.push_back(crossfade(a[c], b[c], w));
  }
}

// The checks both edits share, in their order; the tail length on success.
std::variant<std::size_t, SeamlessLoopError> check_tail(const ClipBuffer& clip, std::size_t start,
                                                        std::size_t end) {
  // Rejecting zero channels here protects the later divisions and multiplications by channels.
  if (clip.channels == 0 || clip.frames < 5 || !clip_is_consistent(clip)) {
    return SeamlessLoopError::InvalidClip;
  }
  if (!std::all_of(clip.samples.begin(), clip.samples.end(),
                   [](float x) { return std::isfinite(x); })) {
    return SeamlessLoopError::NonFiniteSamples;
  }
  // A start of 0 would make the tail the whole clip, leaving nothing to loop back to.
  if (end != clip.frames || start >= clip.frames || start == 0) {
    return SeamlessLoopError::NotTerminalTail;
  }
  const std::size_t tail = clip.frames - start;
  // Four frames keep every later crossfade at least two frames long.
  if (tail < 4) return SeamlessLoopError::TailTooShort;
  return tail;
}

struct Candidate {
  std::size_t frame = 0;
  std::size_t distance = 0;
  float amplitude = 0.0f;
  bool zero_crossing = false;
};

Candidate inspect(const ClipBuffer& clip, std::size_t u, std::size_t start) {
  // Counts as a crossing until one channel fails the test below.
  Candidate candidate{u, u > start ? u - start : start - u, 0.0f, true};
  // Reads frame u − 1, so u must be at least 1; choose_cut's lowest candidate is 1.
  const float* before = clip.samples.data() + (u - 1) * clip.channels;
  const float* at = clip.samples.data() + u * clip.channels;
  for (std::size_t c = 0; c < clip.channels; ++c) {
    const float p = before[c];
    const float q = at[c];
    // A channel crosses when its two samples differ in sign or either one is zero.
    if (!((p <= 0.0f && q >= 0.0f) || (p >= 0.0f && q <= 0.0f))) candidate.zero_crossing = false;
    // The loudest magnitude of either frame in any channel.
    candidate.amplitude = std::fmax(candidate.amplitude, std::fmax(std::fabs(p), std::fabs(q)));
  }
  return candidate;
}

// The nearest zero crossing within 5 ms of the selection start, else the quietest frame there
// (then the nearest), ties to the earlier frame; the start itself when no frame qualifies.
Candidate choose_cut(const ClipBuffer& clip, std::size_t start) {
  // 5 ms rounded up to whole frames: 48000 Hz gives 48199 / 200 = 240, and 44100 Hz gives 221.
  const std::size_t h =
      std::min<std::size_t>((std::size_t{clip.sample_rate} + 199) / 200, clip.frames);
  const std::size_t lo = std::max<std::size_t>(kovra::saturating_sub<std::size_t>(start, h), 1);
  // Stopping at frames − 4 keeps every candidate's tail at four frames or more.
  const std::size_t hi = std::min(kovra::saturating_sub<std::size_t>(clip.frames, 4),
                                  kovra::saturating_add<std::size_t>(start, h));
  std::optional<Candidate> crossing;
  std::optional<Candidate> quietest;
  for (std::size_t u = lo; u <= hi && u < clip.frames; ++u) {
    const std::size_t tail = clip.frames - u;
    // Applies the same limits that rotate_seamless_loop checks again at the chosen frame, so a
    // candidate found here passes them.
    if (tail < 4 || half_up(tail) > u) continue;
    const Candidate c = inspect(clip, u, start);
    // Frames are visited in rising order, so "strictly better" keeps the earlier on a tie.
    if (c.zero_crossing && (!crossing || c.distance < crossing->distance)) crossing = c;
    if (!quietest || c.amplitude < quietest->amplitude ||
        (c.amplitude == quietest->amplitude && c.distance < quietest->distance)) {
      quietest = c;
    }
  }
  if (crossing) return *crossing;
  if (quietest) {
    quietest->zero_crossing = false;
    return *quietest;
  }
  // Distance 0 because this is the start itself; the caller still rechecks tail and fade at this
  // frame.
  return Candidate{start, 0, 0.0f, false};
}

}  // namespace

std::variant<WrapResult, SeamlessLoopError> wrap_seamless_loop(const ClipBuffer& clip,
                                                               std::size_t start, std::size_t end) {
  const auto checked = check_tail(clip, start, end);
  if (const auto* error = std::get_if<SeamlessLoopError>(&checked)) return *error;
  const std::size_t tail = std::get<std::size_t>(checked);
  // The crossfade reads frames [0, tail) and then frames [tail, start) follow, so the tail may be
  // no longer than the head. With frames 10 and start 6, the 4 tail frames fade over frames 0–3,
  // frames 4–5 follow, and the result is 6 frames long.
  if (tail > start) return SeamlessLoopError::TailLongerThanHead;
  const auto count = checked_mul(start, clip.channels);
  // An overflowing sample count is reported as an invalid clip.
  if (!count) return SeamlessLoopError::InvalidClip;

  WrapResult result;
  result.clip = empty_like(clip, *count);
  append_crossfade(result.clip, clip, start, 0, tail);
  append_frames(result.clip, clip, tail, start);
  result.crossfade_frames = tail;
  result.cut_frame = start;
  return result;
}

std::variant<RotateResult, SeamlessLoopError> rotate_seamless_loop(const ClipBuffer& clip,
                                                                   std::size_t start,
                                                                   std::size_t end) {
  const auto checked = check_tail(clip, start, end);
  if (const auto* error = std::get_if<SeamlessLoopError>(&checked)) return *error;
  // A first check at the selection start, before a cut is chosen.
  if (half_up(std::get<std::size_t>(checked)) > start) return SeamlessLoopError::HalfTailTooLong;

  const Candidate cut = choose_cut(clip, start);
  const std::size_t u = cut.frame;
  const std::size_t tail = clip.frames - u;
  if (tail < 4) return SeamlessLoopError::TailTooShort;
  const std::size_t fade = half_up(tail);
  // Reading [0, fade) for the fade-in and then [fade, u) needs fade ≤ u.
  if (fade > u) return SeamlessLoopError::HalfTailTooLong;
  // The output is (frames − fade − u) + fade + (u − fade) = frames − fade frames. With frames 20
  // and u 12, fade is 4, and the output is frames 12–15, then 16–19 faded into 0–3, then 4–11,
  // which is 16 frames; its last frame 11 leads straight into frame 12.
  const auto count = checked_mul(clip.frames - fade, clip.channels);
  if (!count) return SeamlessLoopError::InvalidClip;

  RotateResult result;
  result.clip = empty_like(clip, *count);
  append_frames(result.clip, clip, u, clip.frames - fade);
  append_crossfade(result.clip, clip, clip.frames - fade, 0, fade);
  append_frames(result.clip, clip, fade, u);
  result.cut_frame = u;
  result.crossfade_frames = fade;
  result.zero_crossing = cut.zero_crossing;
  return result;
}

}  // namespace quorvane
