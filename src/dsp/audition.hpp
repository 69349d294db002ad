// The audition voice: plays the clip the editor published into the plug-in's output on the audio
// thread, with 128-frame linear ramps so that starting, stopping and jumping never click.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "src/clip_buffer.hpp"
#include "src/dsp/frame.hpp"

namespace quorvane {

// A clip handed to the audio thread for audition, and the frame where playback begins.
struct AuditionClip {
  ClipBuffer clip;
  std::uint64_t start = 0;
};

enum class AuditionState : std::uint8_t { Idle = 0, FadeIn = 1, Playing = 2, FadeOut = 3 };

inline constexpr std::uint64_t kAuditionRampSteps = 128;

struct AuditionVoice {
  std::optional<std::uint64_t> pending_restart;  // where to start again after the fade-out
  std::shared_ptr<const AuditionClip> clip;      // adopted by the audio process, never freed here
  std::uint64_t position = 0;                    // next clip frame to play
  std::uint64_t ramp = 0;                        // 0 ... 128
  AuditionState state = AuditionState::Idle;
};

// Renders `count` stereo frames into `out` (which holds at least `count` frames). Returns the index
// of the first frame rendered while idle, or nothing when the voice never went idle: frames before
// it carry the voice, the rest belong to the input. Never allocates, locks or frees.
std::optional<std::size_t> render_audition_voice(AuditionVoice& voice, StereoFrame* out,
                                                 std::size_t count, bool play, bool loop);

// The number of leading frames the voice covered in a render of `count` frames.
inline std::size_t audition_frames_covered(std::optional<std::size_t> first_idle,
                                           std::size_t count) {
  return first_idle ? *first_idle : count;
}

}  // namespace quorvane
