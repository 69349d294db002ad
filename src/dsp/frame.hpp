// One stereo frame as the recorder moves audio between its input, the ring and the audition voice.
#pragma once

namespace quorvane {

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;
};

}  // namespace quorvane
