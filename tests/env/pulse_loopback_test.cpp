// ctest-labels: integration
// The private PulseAudio server of tests/env/with-pulse is what every audio integration test stands
// on: a tone played into its null sink through ALSA's default device must come back from the
// sink's monitor at the frequency it was played.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kRate = 48000;
constexpr double kToneHz = 1000.0;

// Frequency estimate from rising zero crossings over the loud part of the signal.
double estimate_frequency(const std::vector<float>& mono) {
  std::size_t first = 0, last = 0, crossings = 0;
  for (std::size_t i = 1; i < mono.size(); ++i) {
    if (mono[i - 1] < 0.0f && mono[i] >= 0.0f && std::fabs(mono[i] - mono[i - 1]) > 0.01f) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return static_cast<double>(crossings - 1) * kRate / static_cast<double>(last - first);
}

TEST(PulseTestServer, ToneThroughAlsaDefaultComesBackFromTheMonitor) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/env/with-pulse";

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = kRate;
  spec.channels = 1;
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = 480 * sizeof(float);
  int err = 0;
  pa_simple* rec = pa_simple_new(nullptr, "kovra-test", PA_STREAM_RECORD, "kovra_test.monitor",
                                 "monitor", &spec, nullptr, &attr, &err);
  ASSERT_NE(rec, nullptr) << pa_strerror(err);

  std::atomic<bool> played{false};
  std::thread player([&] {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate,
                           1, 50000) == 0) {
      std::vector<float> tone(kRate);  // one second
      for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(i) / kRate));
      }
      snd_pcm_sframes_t n = snd_pcm_writei(pcm, tone.data(), tone.size());
      if (n < 0) snd_pcm_recover(pcm, static_cast<int>(n), 1);
      snd_pcm_drain(pcm);
      played = true;
    }
    snd_pcm_close(pcm);
  });

  // Two seconds of the monitor hold the whole tone wherever it starts.
  std::vector<float> captured(2 * kRate);
  int rc = pa_simple_read(rec, captured.data(), captured.size() * sizeof(float), &err);
  player.join();
  pa_simple_free(rec);
  ASSERT_EQ(rc, 0) << pa_strerror(err);
  ASSERT_TRUE(played.load()) << "ALSA's default device did not reach the test server";

  float peak = 0.0f;
  for (float s : captured) peak = std::fmax(peak, std::fabs(s));
  EXPECT_GT(peak, 0.25f);
  EXPECT_NEAR(estimate_frequency(captured), kToneHz, 5.0);
}

}  // namespace
