// ctest-labels: unit tsan
// The audio host with its capture side: the start-up source feeds the plug-in's inputs, desktop
// capture keeps the speakers silent (the output callback obeys the feedback lock by itself),
// desktop capture follows output-device switches, and teardown ends the capture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kovra-standalone/src/audio/audio_host.hpp"
#include "kovra-standalone/src/base/verbose.hpp"
#include "platform/audio/fake_backend.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/test_plugin.hpp"

namespace kovra::standalone {
namespace {

using audio::FakeBackend;
using test::eventually;
using test::TestPlugin;

// Desktop capture without a sound server: keeps every capture it opened, so a test can push
// "desktop audio" into the ring and see the captures stopped.
struct FakeDesktop {
  struct Opened {
    std::shared_ptr<CaptureRing> ring;
    std::shared_ptr<std::atomic<bool>> stop;
    std::optional<std::string> output_device;  // the one the capture was asked to record
  };
  std::mutex mutex;
  std::vector<Opened> opened;

  DesktopStarter starter() {
    return [this](DesktopCaptureRequest request) -> Result<DesktopCaptureStarted> {
      auto stop = std::make_shared<std::atomic<bool>>(false);
      const std::lock_guard lock(mutex);
      opened.push_back({request.ring, stop, request.output_device});
      return DesktopCaptureStarted{DesktopCapture(stop), "speakers.monitor"};
    };
  }
  std::size_t count() {
    const std::lock_guard lock(mutex);
    return opened.size();
  }
  Opened last() {
    const std::lock_guard lock(mutex);
    return opened.back();
  }
};

class AudioHostCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_verbose(false);
    speakers = backend.add_device(audio::fake_stereo_device("Speakers"));
    backend.add_device(audio::fake_stereo_device("Headphones"));
    backend.set_default(audio::Direction::Output, speakers);
    mic = backend.add_device(audio::fake_stereo_device("Mic", false, true));
    backend.set_default(audio::Direction::Input, mic);
  }

  Result<AudioHost> start(HostSettings options) {
    PluginType type{PluginDescriptor{}, test::stereo_and_mono_layouts(), 1,
                    [] { return std::make_unique<TestPlugin>(); }};
    return start_audio(options, type, backend, desktop.starter());
  }
  static HostSettings capturing(CaptureSource source) {
    HostSettings options;
    options.capture_source = source;
    return options;
  }
  static bool status_is(AudioHost& host, CaptureStatus status) {
    return eventually([&] { return host.capture.cells->status.load() == status; });
  }
  std::vector<float> play(std::size_t frames) { return *backend.pump_output(speakers, frames); }

  FakeBackend backend;
  FakeDesktop desktop;
  audio::FakeDeviceId speakers = 0, mic = 0;
};

// The test plug-in writes input j + (j + 1) / 8 to output j.
TEST_F(AudioHostCaptureTest, DeviceInputAtLaunchReachesThePluginInputs) {
  auto host = start(capturing(CaptureSource::DeviceInput));
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(status_is(*host, CaptureStatus::Active));
  EXPECT_TRUE(host->input_available);
  const std::vector<float> captured{0.25f, -0.25f, 0.25f, -0.25f};
  ASSERT_TRUE(
      backend.pump_input(mic, {captured.data(), captured.size(), audio::SampleFormat::F32}));
  // The callback draws once the ring holds its cushion beyond a block; silence follows here.
  const std::vector<float> silence(2 * capture_cushion(48000.0), 0.0f);
  ASSERT_TRUE(backend.pump_input(mic, {silence.data(), silence.size(), audio::SampleFormat::F32}));
  EXPECT_EQ(play(2), (std::vector<float>{0.375f, 0.0f, 0.375f, 0.0f}));
  // Nothing more was captured: the inputs are silent again.
  EXPECT_EQ(play(1), (std::vector<float>{0.125f, 0.25f}));
}

TEST_F(AudioHostCaptureTest, DesktopCaptureKeepsTheSpeakersSilentUntilItStops) {
  auto host = start(capturing(CaptureSource::DesktopOutput));
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(status_is(*host, CaptureStatus::Active));
  const auto ring = desktop.last().ring;
  const std::size_t cushion = capture_cushion(48000.0);
  for (std::size_t i = 0; i < 4 + cushion; ++i) ring->push(CaptureFrame{0.5f, 0.5f});
  EXPECT_EQ(play(4), std::vector<float>(8, 0.0f));
  EXPECT_EQ(ring->size_approx(), cushion) << "the plug-in still took the captured frames";

  request_capture_source(host->capture, CaptureSource::Off);
  ASSERT_TRUE(eventually([&] { return host->speaker->output_enabled.load(); }));
  EXPECT_EQ(play(1), (std::vector<float>{0.125f, 0.25f}));
}

TEST_F(AudioHostCaptureTest, TheFeedbackLockAloneSilencesTheOutput) {
  auto host = start(HostSettings{});
  ASSERT_TRUE(host) << host.error();
  EXPECT_EQ(play(1), (std::vector<float>{0.125f, 0.25f}));
  // Whatever order the flags are written in, a set lock wins over an enabled output.
  host->speaker->feedback_lock.store(true);
  host->speaker->output_enabled.store(true);
  EXPECT_EQ(play(1), (std::vector<float>{0.0f, 0.0f}));
  host->speaker->feedback_lock.store(false);
  EXPECT_EQ(play(1), (std::vector<float>{0.125f, 0.25f}));
}

TEST_F(AudioHostCaptureTest, DesktopCaptureFollowsOutputDeviceSwitches) {
  auto host = start(capturing(CaptureSource::DesktopOutput));
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(status_is(*host, CaptureStatus::Active));
  const auto first = desktop.last();
  EXPECT_EQ(first.output_device, std::nullopt) << "the default output, as the host plays on";

  host->output_commands.send(SwitchDevice{"Headphones"});
  ASSERT_TRUE(eventually([&] { return desktop.count() == 2; }));
  EXPECT_TRUE(first.stop->load());
  EXPECT_EQ(desktop.last().output_device, "Headphones") << "the device the host now plays on";
  ASSERT_TRUE(status_is(*host, CaptureStatus::Active));

  ::testing::internal::CaptureStderr();
  host->output_commands.send(SwitchDevice{"No Such Output"});
  ASSERT_TRUE(status_is(*host, CaptureStatus::Error));
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto message = read_text_cell(host->capture.cells->last_error).value_or("");
  EXPECT_EQ(
      message.rfind("Desktop Audio stopped because the output device could not be opened: ", 0), 0u)
      << message;
  EXPECT_NE(err.find("capture stopped: " + message), std::string::npos) << err;
  EXPECT_TRUE(desktop.last().stop->load());
  EXPECT_FALSE(host->speaker->feedback_lock.load());
}

TEST_F(AudioHostCaptureTest, TeardownEndsTheCapture) {
  auto desktop_host = start(capturing(CaptureSource::DesktopOutput));
  ASSERT_TRUE(desktop_host) << desktop_host.error();
  ASSERT_TRUE(status_is(*desktop_host, CaptureStatus::Active));
  const auto speaker = desktop_host->speaker;
  stop_audio_host(std::move(*desktop_host));
  EXPECT_TRUE(desktop.last().stop->load());
  EXPECT_TRUE(speaker->output_enabled.load()) << "the output is the user's again";

  auto device_host = start(capturing(CaptureSource::DeviceInput));
  ASSERT_TRUE(device_host) << device_host.error();
  ASSERT_TRUE(status_is(*device_host, CaptureStatus::Active));
  stop_audio_host(std::move(*device_host));
  EXPECT_TRUE(backend.streams().empty()) << "input and output streams are closed";
}

TEST_F(AudioHostCaptureTest, WithoutADesktopSourceDesktopCaptureFailsAndTheHostPlaysOn) {
  // No sound server to record from on Linux; on Windows an output that refuses loopback.
  const quorvane::testing::ScopedEnv no_server("PULSE_SERVER", "unix:/nonexistent/kovra-no-server");
  auto sealed = audio::fake_stereo_device("Speakers");
  sealed.output->loopback_error = "AUDCLNT_E_WRONG_ENDPOINT_TYPE";
  backend.replace_device(speakers, sealed);
  ::testing::internal::CaptureStderr();
  PluginType type{PluginDescriptor{}, test::stereo_and_mono_layouts(), 1,
                  [] { return std::make_unique<TestPlugin>(); }};
  auto host = start_audio(capturing(CaptureSource::DesktopOutput), type, backend);
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(status_is(*host, CaptureStatus::Error));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The system's own reasons are the desktop capture suites' business.
  EXPECT_NE(err.find("capture enable failed: "), std::string::npos) << err;
  EXPECT_EQ(play(1), (std::vector<float>{0.125f, 0.25f})) << "the output is back on";
}

TEST_F(AudioHostCaptureTest, CaptureRingHoldsTwoOfTheLargestBlocks) {
  HostSettings options;
  options.buffer = 32768;
  options.sample_rate = 16000;  // two seconds are 32000 frames
  auto host = start(options);
  ASSERT_TRUE(host) << host.error();
  EXPECT_EQ(host->capture_ring->capacity(), 65536u);
}

}  // namespace
}  // namespace kovra::standalone
