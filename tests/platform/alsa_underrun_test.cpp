// ctest-labels: integration
// An output stream that misses its deadline must recover and keep playing. PulseAudio's ALSA
// plug-in reports underruns only when asked to, so this suite (its own process) adds such a
// device through a private ALSA configuration before ALSA first reads its configuration.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/audio/alsa/backend.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using kovra::audio::Direction;

constexpr const char* kDeviceId = "kovra_underrun";

std::unique_ptr<kovra::audio::Device> underrun_device() {
  char dir_template[] = "/tmp/kovra-alsa-home.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return nullptr;
  std::ofstream(std::filesystem::path(dir) / ".asoundrc")
      << "pcm." << kDeviceId << " {\n  type pulse\n  handle_underrun true\n"
      << "  hint { show on description \"underrun test\" }\n}\n";
  setenv("HOME", dir, 1);
  auto devices = kovra::audio::system_backend().devices(Direction::Output);
  if (!devices) return nullptr;
  for (auto& device : *devices) {
    if (device->name().ok() && device->name().value() == kDeviceId) return std::move(device);
  }
  return nullptr;
}

using kovra::test::eventually;

TEST(AlsaUnderrun, OutputStreamRecoversAndKeepsPlaying) {
  auto device = underrun_device();
  ASSERT_NE(device, nullptr) << "the test device did not appear among the ALSA devices";
  std::atomic<std::uint64_t> frames{0};
  std::atomic<bool> stalled{false};
  std::atomic<int> errors{0};
  auto stream = device->build_output_stream(
      kovra::audio::StreamConfig{2, 48000, std::nullopt},
      [&](std::span<float> samples) {
        std::fill(samples.begin(), samples.end(), 0.0f);
        frames += samples.size() / 2;
        // One late callback lets the device buffer run dry.
        if (frames > 48000 / 2 && !stalled.exchange(true)) std::this_thread::sleep_for(300ms);
      },
      [&](const std::string&) { ++errors; });
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE((*stream)->start().ok());
  ASSERT_TRUE(eventually([&] { return stalled.load(); }, 10s));
  std::this_thread::sleep_for(350ms);
  const std::uint64_t after_stall = frames;
  EXPECT_TRUE(eventually([&] { return frames > after_stall + 48000 / 2; }, 10s));
  EXPECT_EQ(errors, 0);
}

}  // namespace
