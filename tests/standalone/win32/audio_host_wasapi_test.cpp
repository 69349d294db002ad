// ctest-labels: integration wine
// The whole host with the recorder plug-in on Windows's audio devices, under wine against the
// private PulseAudio server of tests/env/with-pulse (wine's WASAPI endpoints are its sinks and
// sources): ten seconds of a tone played into the null sink, recorded from the sink's monitor as
// device input, end up in the recorder's ring whole, sample by sample, at the default block and
// at a block of 2048 frames; Desktop Audio opens a loopback stream on the sink for real.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "kovra-standalone/src/audio/audio_host.hpp"
#include "kovra-standalone/src/base/devices.hpp"
#include "platform/audio/backend.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/native_tone.hpp"
#include "tests/support/recorder_host.hpp"
#include "tests/support/tone_check.hpp"

namespace kovra::standalone {
namespace {

using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr double kTone = 440.0;
constexpr double kAmplitude = 0.3;
constexpr double kSeconds = 10.0;

// The null sink as wine's endpoints name it, and its monitor.
constexpr const char* kSink = "Null Output";
constexpr const char* kMonitor = "Monitor of Null Output";

// Plays the tone into the sink while the host records, waits until the recorder has gone a
// little past its end, tears the host down and returns the recorder's left channel from a little
// before the tone.
std::vector<float> record_tone(AudioHost host) {
  const auto shared = test::recorder_shared(host);
  const test::NativeTone tone(kTone, kAmplitude, kSeconds);
  EXPECT_TRUE(tone.wait(60s)) << "the tone did not play";
  const std::uint64_t played = shared->write_position.load();
  EXPECT_TRUE(test::eventually(
      [&] { return shared->write_position.load() > played + static_cast<std::uint64_t>(kRate); }));
  stop_audio_host(std::move(host));
  return test::recorded_left_tail(*shared, static_cast<std::uint64_t>((kSeconds + 3) * kRate));
}

TEST(WindowsAudioHost, ListsTheServersEndpointsWithTheDefaultsMarked) {
  const std::string list = format_device_list(audio::system_backend());
  EXPECT_NE(list.find(std::string("  ") + kSink), std::string::npos) << list;
  EXPECT_NE(list.find(std::string("  ") + kMonitor), std::string::npos) << list;
  EXPECT_NE(list.find(" (default)\n"), std::string::npos) << list;
}

// Every captured frame is recorded once, in order: the recording follows the capture's clock
// whatever the output's block, and a sine recurrence checks it sample by sample.
class DeviceInputTake : public ::testing::TestWithParam<std::optional<std::uint32_t>> {};

TEST_P(DeviceInputTake, TenSecondsOfTheSinksMonitorAreRecordedWhole) {
  HostSettings options;
  options.capture_source = CaptureSource::DeviceInput;
  options.input = kMonitor;
  options.buffer = GetParam();
  // The monitor hears the sink: a playing output would feed the tone back.
  options.output_enabled = false;
  auto host = start_audio(options, test::recorder_type(), audio::system_backend());
  ASSERT_TRUE(host) << host.error();
  const auto cells = host->capture.cells;
  ASSERT_TRUE(test::eventually([&] { return cells->status.load() == CaptureStatus::Active; }))
      << read_text_cell(cells->last_error).value_or("");
  const test::ToneReport tone = test::analyse_tone(record_tone(std::move(*host)), kRate, kTone);
  test::expect_whole_tone(tone, kRate, kSeconds, kTone, kAmplitude);
  // What the capture side counted as lost (nothing, when the tone is whole).
  EXPECT_EQ(read_text_cell(cells->losses).value_or(""), "");
}

INSTANTIATE_TEST_SUITE_P(Blocks, DeviceInputTake,
                         ::testing::Values(std::nullopt, std::optional<std::uint32_t>(2048)),
                         [](const auto& block) {
                           return block.param ? "Block" + std::to_string(*block.param)
                                              : std::string("DefaultBlock");
                         });

// Desktop Audio asks WASAPI for a loopback capture of the default output, the null sink. Wine 8
// refuses it (AUDCLNT_E_WRONG_ENDPOINT_TYPE): then the whole failure path shows, as on a
// system whose output cannot be captured. Where the loopback stream runs, it records the tone
// the sink plays, whole, while the host's own output stays silent.
TEST(WindowsAudioHost, DesktopAudioRecordsTheOutputByLoopbackOrSaysWhyNot) {
  HostSettings options;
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
  test::expect_whole_tone(test::analyse_tone(left, kRate, kTone), kRate, kSeconds, kTone,
                          kAmplitude);
  std::cout << "note: loopback capture recorded the tone\n";
}

}  // namespace
}  // namespace kovra::standalone
