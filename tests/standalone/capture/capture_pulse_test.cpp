// ctest-labels: integration
// Capture against the private PulseAudio server of tests/env/with-pulse (null sink "kovra_test",
// its monitor the default source): a tone played into the default sink comes back through the
// capture ring, by desktop capture and by device input on ALSA's default device, whole and at
// the right frequency; desktop capture follows a change of the default sink, and without a
// server it fails cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kovra-standalone/src/capture/capture.hpp"
#include "kovra-standalone/src/capture/pulse_capture.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/tone_check.hpp"

namespace kovra::standalone {
namespace {

using test::eventually;

constexpr double kRate = 48000.0;
constexpr double kTone = 1000.0;

// Takes frames out of the ring as the output callback would: a few milliseconds apart, never
// more than one block at a time.
class RingDrain {
 public:
  explicit RingDrain(std::shared_ptr<CaptureRing> ring) : ring_(std::move(ring)) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        for (std::size_t n = 0; n < 512; ++n) {
          auto frame = ring_->try_pop();
          if (!frame) break;
          const std::lock_guard lock(mutex_);
          left_.push_back((*frame)[0]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~RingDrain() { stop(); }
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::vector<float> left() {
    const std::lock_guard lock(mutex_);
    return left_;
  }

 private:
  std::shared_ptr<CaptureRing> ring_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<float> left_;
  std::thread thread_;
};

// Plays two seconds of the tone and checks that all of it came back through the ring. A machine
// busy with other work can deschedule the sound server long enough to drop a stretch now and
// then, while a fault of ours loses audio every time: three attempts, full checks on the last.
void expect_tone_comes_back(const std::shared_ptr<CaptureRing>& ring) {
  test::ToneReport tone;
  for (int attempt = 0; attempt < 3; ++attempt) {
    RingDrain drain(ring);
    // Let the source settle before the tone starts, so the tone's start is inside the capture.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    test::TonePlayer player(kTone, 0.5, 2.0);
    player.join();
    ASSERT_TRUE(player.ok()) << player.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    drain.stop();
    tone = test::analyse_tone(drain.left(), kRate, kTone);
    if (test::tone_is_whole(tone, kRate, 2.0, kTone, 0.5)) break;
  }
  test::expect_whole_tone(tone, kRate, 2.0, kTone, 0.5);
}

TEST(PulseCapture, DefaultMonitorIsTheTestSinksMonitor) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/env/with-pulse";
  auto monitor = query_default_monitor();
  ASSERT_TRUE(monitor) << monitor.error();
  EXPECT_EQ(*monitor, "kovra_test.monitor");
}

TEST(PulseCapture, RecordStreamCarriesTheProgramsNamesAndEndsWithItsStopFlag) {
  auto [sender, receiver] = make_channel<CaptureRequest>();
  auto ring = std::make_shared<CaptureRing>(kRate);
  auto started = start_desktop_capture({2, kRate, ring, sender, 1, nullptr, std::nullopt});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->source_name, "kovra_test.monitor");
  const std::string outputs = test::shell_output("pactl list source-outputs");
  EXPECT_NE(outputs.find("media.name = \"Desktop Audio\""), std::string::npos) << outputs;
  EXPECT_NE(outputs.find("application.name = \"Quorvane Recorder\""), std::string::npos);
  EXPECT_NE(outputs.find("float32le 2ch 48000Hz"), std::string::npos);

  started->capture.stop();
  EXPECT_TRUE(
      eventually([] { return test::shell_output("pactl list short source-outputs").empty(); }));
  EXPECT_EQ(receiver.recv_for(std::chrono::milliseconds(100)).status, ChannelRecvStatus::Timeout)
      << "closing is not a failure";
}

TEST(PulseCapture, SampleSpecClampsChannelsAndRejectsRateZero) {
  EXPECT_EQ(desktop_sample_spec(24, kRate).channels, 16);
  EXPECT_EQ(desktop_sample_spec(0, kRate).channels, 1);
  EXPECT_EQ(desktop_sample_spec(2, 1e12).rate, 4294967295u);
  auto [sender, receiver] = make_channel<CaptureRequest>();
  auto zero = start_desktop_capture(
      {2, 0.0, std::make_shared<CaptureRing>(kRate), sender, 1, nullptr, std::nullopt});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "PulseAudio rejected the desktop capture format");
}

TEST(PulseCapture, SixteenChannelOutputRecordsDesktopAudio) {
  auto [sender, receiver] = make_channel<CaptureRequest>();
  auto ring = std::make_shared<CaptureRing>(kRate);
  auto started = start_desktop_capture({24, kRate, ring, sender, 1, nullptr, std::nullopt});
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(eventually([&] { return ring->size_approx() > 0; }));
}

TEST(PulseCapture, WatcherAsksForARestartWhenTheDefaultSinkChanges) {
  const std::string module = test::shell_output(
      "pactl load-module module-null-sink sink_name=kovra_other rate=48000 channels=2");
  ASSERT_FALSE(module.empty());
  auto [sender, receiver] = make_channel<CaptureRequest>();
  auto started = start_desktop_capture(
      {2, kRate, std::make_shared<CaptureRing>(kRate), sender, 41, nullptr, std::nullopt});
  ASSERT_TRUE(started) << started.error();
  test::shell_output("pactl set-default-sink kovra_other");
  const auto request = receiver.recv_for(std::chrono::seconds(10));
  test::shell_output("pactl set-default-sink kovra_test");
  test::shell_output("pactl unload-module " + module);
  ASSERT_EQ(request.status, ChannelRecvStatus::Value);
  const auto* restart = std::get_if<CaptureRestartDesktop>(&*request.value);
  ASSERT_NE(restart, nullptr);
  EXPECT_EQ(restart->generation, 41u);
}

class CaptureThroughPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/env/with-pulse";
  }
  void TearDown() override { setup.worker.reset(); }

  void start(CaptureSource source) {
    HostSettings options;
    options.capture_source = source;
    setup = setup_capture(options, 2, kRate, speaker, 512, system_capture_services());
  }
  bool active() {
    return eventually([&] { return setup.control.cells->status.load() == CaptureStatus::Active; });
  }

  std::shared_ptr<SpeakerFlags> speaker = std::make_shared<SpeakerFlags>(true);
  CaptureSetup setup;
};

TEST_F(CaptureThroughPulse, DesktopAudioReachesTheRingWhileTheOutputStaysSilent) {
  start(CaptureSource::DesktopOutput);
  ASSERT_TRUE(active()) << read_text_cell(setup.control.cells->last_error).value_or("");
  EXPECT_FALSE(speaker->output_enabled.load());
  EXPECT_TRUE(speaker->feedback_lock.load());
  expect_tone_comes_back(setup.ring);
  request_capture_source(setup.control, CaptureSource::Off);
  EXPECT_TRUE(eventually([&] { return speaker->output_enabled.load(); }));
}

TEST_F(CaptureThroughPulse, DeviceInputOnAlsaDefaultReachesTheRing) {
  start(CaptureSource::DeviceInput);
  ASSERT_TRUE(active()) << read_text_cell(setup.control.cells->last_error).value_or("");
  EXPECT_TRUE(speaker->output_enabled.load());
  expect_tone_comes_back(setup.ring);
}

TEST_F(CaptureThroughPulse, WithoutAServerDesktopCaptureFailsAndTheHostGoesOn) {
  ASSERT_EQ(setenv("PULSE_SERVER", "unix:/nonexistent/kovra-no-server", 1), 0);
  ::testing::internal::CaptureStderr();
  start(CaptureSource::DesktopOutput);
  ASSERT_TRUE(
      eventually([&] { return setup.control.cells->status.load() == CaptureStatus::Error; }));
  const std::string error = read_text_cell(setup.control.cells->last_error).value_or("");
  EXPECT_TRUE(error.rfind("could not connect to PulseAudio or pipewire-pulse: ", 0) == 0 ||
              error == "PulseAudio or pipewire-pulse is not reachable")
      << error;
  EXPECT_TRUE(speaker->output_enabled.load());
  EXPECT_FALSE(speaker->feedback_lock.load());
  // The worker still serves requests.
  request_capture_source(setup.control, CaptureSource::DesktopOutput);
  ASSERT_TRUE(
      eventually([&] { return setup.control.cells->status.load() == CaptureStatus::Error; }));
  setup.worker.reset();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("capture enable failed: " + error),
            std::string::npos);
}

}  // namespace
}  // namespace kovra::standalone
