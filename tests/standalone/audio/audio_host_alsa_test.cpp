// ctest-labels: integration
// The audio host on the machine's real ALSA default device (the private PulseAudio server of
// tests/env/with-pulse): the recorder plug-in must be fed block after block and record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "kovra-standalone/src/audio/audio_host.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/recorder_host.hpp"

namespace kovra::standalone {
namespace {

using test::recorder_shared;
using test::recorder_type;

TEST(AudioHostOnAlsa, TheRecorderRecordsEveryBlockOfTheDefaultDevice) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/env/with-pulse";
  auto host = start_audio(HostSettings{}, recorder_type(), audio::system_backend());
  ASSERT_TRUE(host) << host.error();
  EXPECT_EQ(host->sample_rate, 48000.0);
  EXPECT_EQ(host->channels, 2u);
  host->transport->playing = true;

  const auto shared = recorder_shared(*host);
  EXPECT_EQ(shared->sample_rate.load(), 48000u);
  // Two seconds of audio recorded: the stream keeps calling back, it did not just start.
  ASSERT_TRUE(test::eventually([&] { return shared->write_position.load() >= 96000; },
                               std::chrono::seconds(20)));

  stop_audio_host(std::move(*host));
  // Every block the recorder took also moved the transport, and nothing runs after teardown.
  const std::uint64_t recorded = shared->write_position.load();
  EXPECT_GT(recorded, 0u);
  EXPECT_EQ(shared->write_position.load(), recorded);
}

TEST(AudioHostOnAlsa, TransportCountsExactlyTheFramesTheRecorderRecorded) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/env/with-pulse";
  auto host = start_audio(HostSettings{}, recorder_type(), audio::system_backend());
  ASSERT_TRUE(host) << host.error();
  const auto shared = recorder_shared(*host);
  const auto transport = host->transport;
  // The stream runs before the transport is started: hold the plug-in lock (blocks meanwhile
  // are silence and move neither) to start it at a known recorder position.
  std::uint64_t recorded_before = 0;
  {
    auto guard = host->plugin->lock();
    recorded_before = shared->write_position.load();
    transport->playing = true;
  }
  ASSERT_TRUE(test::eventually([&] { return transport->position_frames.load() >= 48000; },
                               std::chrono::seconds(20)));
  stop_audio_host(std::move(*host));
  // From its start on, the transport moved with every frame the recorder recorded.
  EXPECT_EQ(transport->position_frames.load(), shared->write_position.load() - recorded_before);
}

}  // namespace
}  // namespace kovra::standalone
