// ctest-labels: integration
// Runs against ALSA routed to a private PulseAudio server with a null sink (tests/env/with-pulse),
// whose monitor is the default capture device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/alsa/backend.hpp"
#include "tests/support/device_loop.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/tone_check.hpp"

namespace {

using namespace std::chrono_literals;
using kovra::audio::Direction;
using kovra::audio::SampleFormat;
using kovra::audio::StreamConfig;

// Every test goes through the process's system audio backend.
kovra::audio::Backend& backend() {
  return kovra::audio::system_backend();
}

// Device names for one direction, as the shared test helper lists them.
std::vector<std::string> names_of(Direction direction) {
  return kovra::test::device_names(backend(), direction);
}

using kovra::test::eventually;

// For output and then input, listing twice must give the same names in the same order, and the
// default device's name must be among them.
TEST(AlsaBackend, ListsBothDirectionsInAStableOrderWithTheDefaultAmongThem) {
  for (Direction direction : {Direction::Output, Direction::Input}) {
    const auto first = names_of(direction);
    EXPECT_EQ(first, names_of(direction));
    auto fallback = backend().default_device(direction);
    ASSERT_NE(fallback, nullptr);
    const std::string name = fallback->name().value();
    EXPECT_NE(std::find(first.begin(), first.end(), name), first.end()) << name;
  }
}

TEST(AlsaBackend, DefaultConfigurationPrefersFloatAndReportsItsRanges) {
  auto device = backend().default_device(Direction::Output);
  ASSERT_NE(device, nullptr);
  auto config = device->default_config(Direction::Output);
  ASSERT_TRUE(config.ok()) << config.error();
  // With the null sink, the default is stereo float at 48000 Hz. It also carries a buffer-size
  // range whose min does not exceed its max.
  EXPECT_EQ(config->sample_format, SampleFormat::F32);
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->sample_rate, 48000u);
  ASSERT_TRUE(config->buffer_size.has_value());
  EXPECT_LE(config->buffer_size->min, config->buffer_size->max);

  auto ranges = device->supported_configs(Direction::Output);
  ASSERT_TRUE(ranges.ok()) << ranges.error();
  // At least one supported range must hold stereo F32 with 48000 Hz between its min and max rates.
  const bool stereo_float_48k = std::any_of(ranges->begin(), ranges->end(), [](const auto& r) {
    return r.channels == 2 && r.sample_format == SampleFormat::F32 && r.min_sample_rate <= 48000 &&
           r.max_sample_rate >= 48000;
  });
  EXPECT_TRUE(stereo_float_48k);
  // No range may offer a 64-bit integer format.
  for (const auto& r : *ranges) {
    EXPECT_NE(r.sample_format, SampleFormat::I64);
    EXPECT_NE(r.sample_format, SampleFormat::U64);
  }
}

// Written by the stream's callback and read by the test thread, hence the atomics.
struct OutputCounter {
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::size_t> largest_block{0};
  std::atomic<int> errors{0};
};

// Builds and starts an output stream on the default device whose callback writes silence and
// counts frames. A failure is recorded with EXPECT and returns nullptr, so the caller's ASSERT_NE
// ends the test.
std::unique_ptr<kovra::audio::Stream> counting_output(OutputCounter& counter, StreamConfig config) {
  auto device = backend().default_device(Direction::Output);
  EXPECT_NE(device, nullptr);
  if (!device) return nullptr;
  auto stream = device->build_output_stream(
      config,
      [&counter, channels = config.channels](std::span<float> samples) {
        std::fill(samples.begin(), samples.end(), 0.0f);
        // Frames are samples over channels: 960 floats on 2 channels give 480 frames.
        const std::size_t frames = samples.size() / channels;
        counter.frames += frames;
        if (frames > counter.largest_block) counter.largest_block = frames;
      },
      [&counter](const std::string&) { ++counter.errors; });
  EXPECT_TRUE(stream.ok()) << stream.error();
  if (!stream) return nullptr;
  // A failed start is recorded, but the stream is still handed back.
  EXPECT_TRUE((*stream)->start().ok());
  return std::move(*stream);
}

TEST(AlsaBackend, OutputStreamConsumesFramesAtTheSampleRate) {
  OutputCounter counter;
  auto stream = counting_output(counter, StreamConfig{2, 48000, std::nullopt});
  ASSERT_NE(stream, nullptr);
  // The null sink may have rendered up to two seconds ahead while idle, so the stream only
  // starts flowing once that time has passed; measure the steady rate after that.
  ASSERT_TRUE(eventually([&] { return counter.frames > 48000 / 2; }));
  // The rate is the frames counted during the sleep over the measured time, e.g. 144000 frames in
  // 3.0 s gives 48000. Within 5% means 45600 to 50400.
  const auto t0 = std::chrono::steady_clock::now();
  const std::uint64_t f0 = counter.frames;
  std::this_thread::sleep_for(3s);
  const std::uint64_t f1 = counter.frames;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double rate = static_cast<double>(f1 - f0) / seconds;
  EXPECT_NEAR(rate, 48000.0, 48000.0 * 0.05);
  // No requested size: a moderate period of 5 to 20 ms per callback.
  EXPECT_GE(counter.largest_block.load(), 240u);
  EXPECT_LE(counter.largest_block.load(), 960u);
  EXPECT_EQ(counter.errors, 0);
}

TEST(AlsaBackend, RequestedBufferSizeBoundsEveryCallback) {
  OutputCounter counter;
  // A 256-frame request at 44.1 kHz must cap every callback at 256 frames. The test waits for a
  // quarter second (11025 frames) of callbacks before judging.
  auto stream = counting_output(counter, StreamConfig{2, 44100, 256});
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(eventually([&] { return counter.frames > 44100 / 4; }));
  EXPECT_LE(counter.largest_block.load(), 256u);
}

TEST(AlsaBackend, DestroyingAStreamStopsItsCallbacks) {
  OutputCounter counter;
  auto stream = counting_output(counter, StreamConfig{2, 48000, std::nullopt});
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(eventually([&] { return counter.frames > 0; }));
  // Once reset has returned, the count must not move for 100 ms: no callback runs after
  // destruction.
  stream.reset();
  const std::uint64_t at_stop = counter.frames;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(counter.frames, at_stop);

  // A stream that never started is released just as well.
  auto device = backend().default_device(Direction::Output);
  // Built with a null error callback and never started; it is released at the end of the scope.
  auto idle = device->build_output_stream(
      StreamConfig{2, 48000, std::nullopt}, [](std::span<float>) {}, nullptr);
  EXPECT_TRUE(idle.ok());
}

TEST(AlsaBackend, ImpossibleStreamsFailWithAMessage) {
  auto out = backend().default_device(Direction::Output);
  auto in = backend().default_device(Direction::Input);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(in, nullptr);
  // Zero channels, a zero-sized buffer and I64 capture must each fail, and the I64 error must name
  // the format.
  auto no_channels = out->build_output_stream(
      StreamConfig{0, 48000, std::nullopt}, [](std::span<float>) {}, nullptr);
  ASSERT_FALSE(no_channels.ok());
  auto zero_buffer = out->build_output_stream(
      StreamConfig{2, 48000, 0}, [](std::span<float>) {}, nullptr);
  ASSERT_FALSE(zero_buffer.ok());
  auto i64 = in->build_input_stream(
      StreamConfig{2, 48000, std::nullopt}, SampleFormat::I64,
      [](const kovra::audio::InputBuffer&) {}, nullptr);
  ASSERT_FALSE(i64.ok());
  EXPECT_NE(i64.error().find("I64"), std::string::npos) << i64.error();
}

// A stream thread that is stuck (in the sound library, or here in its own callback) must not hang
// whoever destroys the stream: the stream is left behind after a few seconds, and its callbacks
// are never called again, even once the thread gets going.
TEST(AlsaBackend, DestroyingAStreamWhoseThreadIsStuckReturnsAndLeavesItBehind) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> calls{0};
  };
  // The callback holds its own shared_ptr to the gate, so the gate stays alive for the abandoned
  // thread even after the test returns.
  auto gate = std::make_shared<Gate>();
  auto in = backend().default_device(Direction::Input);
  ASSERT_NE(in, nullptr);
  auto stream = in->build_input_stream(
      StreamConfig{2, 48000, std::nullopt}, SampleFormat::F32,
      [gate](const kovra::audio::InputBuffer&) {
        ++gate->calls;
        std::unique_lock lock(gate->mutex);
        // The first callback counts itself and then blocks until the gate opens, which leaves the
        // stream thread stuck.
        gate->opened.wait(lock, [&] { return gate->open; });
      },
      nullptr);
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE((*stream)->start().ok());
  // The test waits until that one blocked callback has begun.
  ASSERT_TRUE(eventually([&] { return gate->calls.load() == 1; }));
  stream->reset();  // returns although the thread cannot stop
  {
    // open is set under the mutex before notify, so the waiting callback cannot miss the change.
    const std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  // This gives the released thread 200 ms; calls must stay at 1, so no new callback followed the
  // reset.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(gate->calls.load(), 1);
}

// Parameterised over the capture sample format, F32 and I16.
class AlsaCapture : public ::testing::TestWithParam<SampleFormat> {};

TEST_P(AlsaCapture, CapturesAToneThatPlaysIntoTheSinkMonitor) {
  constexpr double kRate = 48000.0;
  constexpr double kTone = 440.0;
  auto out_device = backend().default_device(Direction::Output);
  auto in_device = backend().default_device(Direction::Input);
  ASSERT_NE(out_device, nullptr);
  ASSERT_NE(in_device, nullptr);
  // Plays a 440 Hz sine at amplitude 0.5 to the default output while capturing the default input,
  // the sink's monitor, in the given format.
  const auto loop = kovra::test::record_sine_loop(*out_device, *in_device, GetParam(), kTone, 0.5);
  ASSERT_GE(loop.left.size(), 48000u);

  // Judge the last second only: the tone may reach the monitor a little after capture starts.
  std::vector<float> tail(loop.left.end() - 48000, loop.left.end());
  const double at_tone = kovra::test::tone_power(tail, kTone, kRate);
  EXPECT_GT(at_tone, 0.01);  // a 0.5 sine gives 0.0625
  // Power at 440 Hz must be over 100 times the power at 1000 Hz, so the capture holds the tone
  // rather than broadband noise.
  EXPECT_GT(at_tone, 100.0 * kovra::test::tone_power(tail, 1000.0, kRate));
  EXPECT_EQ(loop.wrong_format, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, AlsaCapture,
                         ::testing::Values(SampleFormat::F32, SampleFormat::I16),
                         [](const auto& test) {
                           // Each instance is named after its sample format.
                           return std::string(kovra::audio::sample_format_name(test.param));
                         });

}  // namespace
