// ctest-labels: integration
// The whole host with the recorder plug-in against the private PulseAudio server of
// tests/env/with-pulse: a tone played into the default sink ends up in the recorder's ring,
// whole and at the right frequency, captured as desktop audio (with the host's own output,
// which goes to the same sink, held silent) or from ALSA's default input device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "kovra-standalone/src/audio/audio_host.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/recorder_host.hpp"
#include "tests/support/tone_check.hpp"

namespace kovra::standalone {
namespace {

constexpr double kRate = 48000.0;
constexpr double kTone = 1000.0;

// Plays two seconds of the tone while the host records, tears the host down and returns the
// last seconds of the recorder's left channel.
std::vector<float> record_tone(AudioHost host) {
  const auto shared = test::recorder_shared(host);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  test::TonePlayer player(kTone, 0.5, 2.0);
  player.join();
  EXPECT_TRUE(player.ok()) << player.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop_audio_host(std::move(host));

  return test::recorded_left_tail(*shared, 4 * 48000);
}

class HostCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/env/with-pulse";
  }
  static bool active(AudioHost& host) {
    return test::eventually(
        [&] { return host.capture.cells->status.load() == CaptureStatus::Active; });
  }
};

// The recording follows the capture's clock, so not even a busy machine costs it a frame: one
// recording, checked in full.
template <typename StartAndCheck>
void record_whole_tone(StartAndCheck&& start_and_check) {
  std::optional<AudioHost> host = start_and_check();
  if (!host) return;  // a fatal check already failed
  const auto ring = host->capture_ring;
  const test::ToneReport tone = test::analyse_tone(record_tone(std::move(*host)), kRate, kTone);
  test::expect_whole_tone(tone, kRate, 2.0, kTone, 0.5);
  EXPECT_EQ(ring->dropped(), 0u);
  EXPECT_EQ(ring->overruns(), 0u);
}

TEST_F(HostCapture, DesktopAudioIsRecordedWhileTheOutputStaysSilent) {
  record_whole_tone([]() -> std::optional<AudioHost> {
    HostSettings options;
    options.capture_source = CaptureSource::DesktopOutput;
    auto host = start_audio(options, test::recorder_type(), audio::system_backend());
    EXPECT_TRUE(host) << host.error();
    if (!host) return std::nullopt;
    EXPECT_TRUE(active(*host)) << read_text_cell(host->capture.cells->last_error).value_or("");
    EXPECT_TRUE(host->speaker->feedback_lock.load());
    EXPECT_FALSE(host->speaker->output_audible());
    // The recorder passes its input through: were the output open, the tone would come round
    // again from the sink's monitor and the recording would not be one clean tone.
    return std::move(*host);
  });
}

TEST_F(HostCapture, DeviceInputFromTheDefaultInputIsRecorded) {
  record_whole_tone([]() -> std::optional<AudioHost> {
    HostSettings options;
    options.capture_source = CaptureSource::DeviceInput;
    // The default input is the sink's monitor: a playing output would feed the tone back.
    options.output_enabled = false;
    auto host = start_audio(options, test::recorder_type(), audio::system_backend());
    EXPECT_TRUE(host) << host.error();
    if (!host) return std::nullopt;
    EXPECT_TRUE(active(*host)) << read_text_cell(host->capture.cells->last_error).value_or("");
    return std::move(*host);
  });
}

}  // namespace
}  // namespace kovra::standalone
