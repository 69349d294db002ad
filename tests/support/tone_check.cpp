/*
 * Plays the tone on a thread started by the constructor. The thread opens a mono 32-bit float
 * playback stream on the default PulseAudio server, writes the whole sine in one call and drains
 * it. Any failure is stored in error_. The destructor joins the thread, so the thread cannot
 * outlive the object.
 */
#include "tests/support/tone_check.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <numbers>

namespace kovra::test {

TonePlayer::TonePlayer(double tone_hz, double amplitude, double seconds, unsigned rate) {
  thread_ = std::thread([this, tone_hz, amplitude, seconds, rate] {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 1};
    int err = 0;
    pa_simple* out = pa_simple_new(nullptr, "kovra-test-tone", PA_STREAM_PLAYBACK, nullptr, "tone",
                                   &spec, nullptr, nullptr, &err);
    if (out == nullptr) {
      error_ = std::string("could not open playback: ") + pa_strerror(err);
      return;
    }
    // The sample count is seconds times rate, truncated: for example, 0.5 s at 48000 Hz gives
    // 24000 samples.
    std::vector<float> tone(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < tone.size(); ++i) {
      tone[i] = static_cast<float>(
          amplitude * std::sin(2.0 * std::numbers::pi * tone_hz * static_cast<double>(i) / rate));
    }
    // The write and the drain share one failure message; the drain waits until the server has
    // played every sample written.
    if (pa_simple_write(out, tone.data(), tone.size() * sizeof(float), &err) < 0 ||
        pa_simple_drain(out, &err) < 0) {
      error_ = std::string("playback failed: ") + pa_strerror(err);
    }
    pa_simple_free(out);
  });
}

TonePlayer::~TonePlayer() {
  join();
}

void TonePlayer::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace kovra::test
