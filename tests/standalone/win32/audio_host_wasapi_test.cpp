// ctest-labels: integration wine
// The whole host with the recorder plug-in on Windows's audio devices, under wine against the
// private PulseAudio server of tests/env/with-pulse (wine's WASAPI endpoints are its sinks and
// sources): a tone played into the null sink, recorded from the sink's monitor as device input,
// ends up in the recorder's ring at its frequency and level; Desktop Audio opens a loopback
// stream on the sink for real.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kovra-standalone/src/audio/audio_host.hpp"
#include "kovra-standalone/src/audio/devices.hpp"
#include "platform/audio/backend.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/recorder_host.hpp"
#include "tests/support/tone_check.hpp"

namespace kovra::standalone {
namespace {

constexpr double kRate = 48000.0;
constexpr double kTone = 1000.0;
constexpr double kAmplitude = 0.5;
constexpr double kSeconds = 2.0;

// The null sink as wine's endpoints name it, and its monitor.
constexpr const char* kSink = "Null Output";
constexpr const char* kMonitor = "Monitor of Null Output";

// Plays `kSeconds` of the tone into the sink through the system's own output stream, then
// silence; returns once the tone has been handed over whole.
void play_tone_into_sink() {
  auto devices = audio::system_backend().devices(audio::Direction::Output);
  ASSERT_TRUE(devices) << devices.error();
  audio::Device* sink = nullptr;
  for (const auto& device : *devices) {
    const auto name = device->name();
    if (name && *name == kSink) sink = device.get();
  }
  ASSERT_NE(sink, nullptr) << "no output named " << kSink;
  std::atomic<std::size_t> frame{0};
  const auto total = static_cast<std::size_t>(kSeconds * kRate);
  auto stream = sink->build_output_stream(
      audio::StreamConfig{2, static_cast<std::uint32_t>(kRate), std::nullopt},
      [&frame, total](std::span<float> samples) {
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
          const std::size_t n = frame.fetch_add(1);
          const double v = n < total ? kAmplitude * std::sin(2.0 * std::numbers::pi * kTone *
                                                             static_cast<double>(n) / kRate)
                                     : 0.0;
          samples[i] = samples[i + 1] = static_cast<float>(v);
        }
      },
      nullptr);
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->start());
  EXPECT_TRUE(
      test::eventually([&] { return frame.load() > total + 24000; }, std::chrono::seconds(10)));
}

// The last seconds of the recorder's left channel once the tone has played.
std::vector<float> record_tone(AudioHost host) {
  const auto shared = test::recorder_shared(host);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  play_tone_into_sink();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop_audio_host(std::move(host));
  return test::recorded_left_tail(*shared, 5 * 48000);
}

TEST(WindowsAudioHost, ListsTheServersEndpointsWithTheDefaultsMarked) {
  const std::string list = format_device_list(audio::system_backend());
  EXPECT_NE(list.find(std::string("  ") + kSink), std::string::npos) << list;
  EXPECT_NE(list.find(std::string("  ") + kMonitor), std::string::npos) << list;
  EXPECT_NE(list.find(" (default)\n"), std::string::npos) << list;
}

// Wine's streams drop a stretch of a live recording now and then (tens of milliseconds here),
// so the tone is measured where a short dropout barely moves the figures: its strongest
// frequency and the amplitude there, over the whole recording.
TEST(WindowsAudioHost, DeviceInputFromTheSinksMonitorRecordsTheTone) {
  CliOptions options;
  options.capture_source = CaptureSource::DeviceInput;
  options.input = kMonitor;
  // The monitor hears the sink: a playing output would feed the tone back.
  options.output_enabled = false;
  auto host = start_audio(options, test::recorder_type(), audio::system_backend());
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(test::eventually([&] {
    return host->capture.cells->status.load() == CaptureStatus::Active;
  })) << read_text_cell(host->capture.cells->last_error).value_or("");
  const std::vector<float> left = record_tone(std::move(*host));
  const test::ToneReport tone = test::analyse_tone(left, kRate, kTone);
  EXPECT_NEAR(static_cast<double>(tone.length) / kRate, kSeconds, 0.25) << "the tone came through";
  // Measured over the tone only, so the silence around it does not dilute the level.
  ASSERT_GT(tone.length, 0u);
  const std::vector<float> during(
      left.begin() + static_cast<std::ptrdiff_t>(tone.first),
      left.begin() + static_cast<std::ptrdiff_t>(tone.first + tone.length));
  const test::TonePeak peak = test::strongest_tone(during, kRate, 900.0, 1100.0, 1.0);
  EXPECT_NEAR(peak.frequency, kTone, kTone * 0.01);
  EXPECT_NEAR(20.0 * std::log10(peak.amplitude), 20.0 * std::log10(kAmplitude), 1.0)
      << peak.amplitude;
}

// Desktop Audio asks WASAPI for a loopback capture of the default output, the null sink. Wine 8
// refuses it (AUDCLNT_E_WRONG_ENDPOINT_TYPE): then the whole failure path shows, as on a
// system whose output cannot be captured. Where the loopback stream runs, it records the tone
// the sink plays while the host's own output stays silent.
TEST(WindowsAudioHost, DesktopAudioRecordsTheOutputByLoopbackOrSaysWhyNot) {
  CliOptions options;
  options.capture_source = CaptureSource::DesktopOutput;
  options.output_enabled = true;
  ::testing::internal::CaptureStderr();
  auto host = start_audio(options, test::recorder_type(), audio::system_backend());
  ASSERT_TRUE(host) << host.error();
  CaptureCells& cells = *host->capture.cells;
  ASSERT_TRUE(test::eventually([&] {
    const CaptureStatus status = cells.status.load();
    return status == CaptureStatus::Active || status == CaptureStatus::Error;
  }));
  if (cells.status.load() == CaptureStatus::Error) {
    const std::string detail = read_text_cell(cells.last_error).value_or("");
    EXPECT_EQ(detail.rfind("could not start WASAPI loopback capture: ", 0), 0u) << detail;
    EXPECT_EQ(cells.requested.load(), CaptureSource::Off);
    EXPECT_TRUE(host->speaker->output_enabled.load()) << "the user's output switch is restored";
    EXPECT_FALSE(host->speaker->feedback_lock.load());
    stop_audio_host(std::move(*host));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("capture enable failed: " + detail + "\n"), std::string::npos)
        << printed;
    std::cout << "note: this wine refuses loopback capture: " << detail << "\n";
    return;
  }
  EXPECT_FALSE(host->speaker->output_audible()) << "the host's output is held silent";
  const std::vector<float> left = record_tone(std::move(*host));
  (void)::testing::internal::GetCapturedStderr();
  const test::ToneReport tone = test::analyse_tone(left, kRate, kTone);
  ASSERT_GT(tone.length, 0u) << "the tone came through";
  const std::vector<float> during(
      left.begin() + static_cast<std::ptrdiff_t>(tone.first),
      left.begin() + static_cast<std::ptrdiff_t>(tone.first + tone.length));
  const test::TonePeak peak = test::strongest_tone(during, kRate, 900.0, 1100.0, 1.0);
  EXPECT_NEAR(peak.frequency, kTone, kTone * 0.01);
  EXPECT_NEAR(20.0 * std::log10(peak.amplitude), 20.0 * std::log10(kAmplitude), 1.0);
  std::cout << "note: loopback capture recorded the tone\n";
}

}  // namespace
}  // namespace kovra::standalone
