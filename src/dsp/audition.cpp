#include "src/dsp/audition.hpp"

namespace quorvane {
namespace {

constexpr float kRampStep = 0.0078125f;  // 1 / 128

// Ends a fade-out: jump to the pending frame with a fresh fade-in, or fall idle.
void end_fade_out(AuditionVoice& voice) {
  if (voice.pending_restart) {
    voice.position = *voice.pending_restart;
    voice.pending_restart.reset();
    voice.ramp = 0;
    voice.state = AuditionState::FadeIn;
  } else {
    voice.state = AuditionState::Idle;
  }
}

// Reads frame `position` of the clip as a stereo pair (a mono clip plays on both sides).
StereoFrame read_frame(const ClipBuffer& clip, std::uint64_t position) {
  const std::size_t base = static_cast<std::size_t>(position) * clip.channels;
  const float left = clip.samples[base];
  const float right = clip.channels >= 2 ? clip.samples[base + 1] : left;
  return {left, right};
}

// Applies the state's gain rule to one frame read from the clip.
StereoFrame apply_gain(AuditionVoice& voice, StereoFrame in) {
  float gain = 1.0f;
  switch (voice.state) {
    case AuditionState::FadeIn:
      gain = static_cast<float>(voice.ramp) * kRampStep;
      voice.ramp += 1;
      if (voice.ramp >= kAuditionRampSteps) voice.state = AuditionState::Playing;
      break;
    case AuditionState::Playing:
      break;
    case AuditionState::FadeOut:
      if (voice.ramp == 0) {
        end_fade_out(voice);
        return {in.left * 0.0f, in.right * 0.0f};
      }
      gain = static_cast<float>(voice.ramp) * kRampStep;
      voice.ramp -= 1;
      break;
    case AuditionState::Idle:
      break;
  }
  return {in.left * gain, in.right * gain};
}

// A clip the voice can read: consistent, so every frame index below `frames` is in bounds.
bool readable(const ClipBuffer& clip) {
  return clip_is_consistent(clip);
}

}  // namespace

std::optional<std::size_t> render_audition_voice(AuditionVoice& voice, StereoFrame* out,
                                                 std::size_t count, bool play, bool loop) {
  if (!play) {
    voice.pending_restart.reset();
    if (voice.state == AuditionState::FadeIn || voice.state == AuditionState::Playing) {
      voice.state = AuditionState::FadeOut;
    }
  }

  std::optional<std::size_t> first_idle;
  for (std::size_t n = 0; n < count; ++n) {
    if (voice.state == AuditionState::Idle) {
      out[n] = {};
      if (!first_idle) first_idle = n;
      continue;
    }
    if (!voice.clip || !readable(voice.clip->clip)) {
      // An inconsistent clip is treated as no clip: reading it could leave its samples.
      voice.state = AuditionState::Idle;
      out[n] = {};
      continue;
    }
    const ClipBuffer& clip = voice.clip->clip;
    const std::uint64_t frames = clip.frames;
    if (voice.position < frames) {
      const StereoFrame in = read_frame(clip, voice.position);
      voice.position += 1;
      out[n] = apply_gain(voice, in);
    } else if (loop && frames > 0 && voice.state != AuditionState::FadeOut) {
      const StereoFrame in = read_frame(clip, 0);
      voice.position = 1;
      out[n] = apply_gain(voice, in);
    } else if (voice.state == AuditionState::FadeOut) {
      if (voice.ramp > 0) {
        voice.ramp -= 1;
      } else {
        end_fade_out(voice);
      }
      out[n] = {};
    } else {
      voice.state = AuditionState::Idle;
      out[n] = {};
    }
  }
  return first_idle;
}

}  // namespace quorvane
