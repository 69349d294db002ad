// ctest-labels: unit asan
// Device input: every sample format becomes the right float, frames are shaped for the output
// stream, resampling keeps frequency, length and timing across buffers, and the stream reports
// its failures.
#include "kovra-standalone/src/capture/input_stream.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "platform/audio/fake_backend.hpp"

namespace kovra::standalone {
namespace {

using audio::SampleFormat;

// Pops until try_pop yields nothing and keeps the ring's order, oldest first, so the ring ends
// empty and each test reads only what its own pushes produced.
std::vector<CaptureFrame> drain(CaptureRing& ring) {
  std::vector<CaptureFrame> frames;
  while (auto frame = ring.try_pop()) frames.push_back(*frame);
  return frames;
}

// A raw sample as bytes in its format's memory layout.
template <typename T>
std::vector<std::uint8_t> bytes_of(std::vector<T> samples) {
  // Copies the samples in native byte order, which is the memory layout the converter reads for
  // that format.
  std::vector<std::uint8_t> out(samples.size() * sizeof(T));
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

// One conversion check: a format, its raw bytes, and the float each sample must become in the
// frame's first slot.
struct FormatCase {
  SampleFormat format;
  std::vector<std::uint8_t> raw;  // samples of one mono stream
  std::vector<float> expected;
};

std::vector<FormatCase> format_cases() {
  // Signed integers are scaled by the reciprocal of their magnitude at the minimum, so the minimum
  // maps to exactly -1 and the maximum falls just short of 1 (I8: 127 / 128 = 0.9921875). Unsigned
  // formats are offset by their midpoint first (U8: 128 gives 0, 0 gives -1).
  constexpr float k7 = 1.0f / 128.0f, k15 = 1.0f / 32768.0f, k23 = 1.0f / 8388608.0f;
  // Only the low 24 bits of a 24-bit word count. For I24, 0xFF800000 and 0x00800000 both read as
  // the signed minimum. For U24, 0xFF800000 reads as 8388608, the midpoint, so it gives 0. Float
  // formats pass through unclamped (3.5 stays 3.5).
  return {
      {SampleFormat::I8, bytes_of<std::int8_t>({-128, 0, 127, -1}), {-1.0f, 0.0f, 127 * k7, -k7}},
      {SampleFormat::I16,
       bytes_of<std::int16_t>({-32768, 0, 32767, -1}),
       {-1.0f, 0.0f, 32767 * k15, -k15}},
      // The top byte of a 24-bit word does not count: zero-padded and sign-extended words agree.
      {SampleFormat::I24,
       bytes_of<std::int32_t>({static_cast<std::int32_t>(0xFF800000u), 0x00800000, 0, 8388607,
                               static_cast<std::int32_t>(0xFFFFFFFFu), 0x00FFFFFF}),
       {-1.0f, -1.0f, 0.0f, 8388607 * k23, -k23, -k23}},
      {SampleFormat::I32,
       bytes_of<std::int32_t>({INT32_MIN, 0, 1 << 30, -(1 << 30)}),
       {-1.0f, 0.0f, 0.5f, -0.5f}},
      {SampleFormat::I64,
       bytes_of<std::int64_t>({INT64_MIN, 0, std::int64_t{1} << 62, -(std::int64_t{1} << 62)}),
       {-1.0f, 0.0f, 0.5f, -0.5f}},
      {SampleFormat::U8, bytes_of<std::uint8_t>({0, 128, 255, 127}), {-1.0f, 0.0f, 127 * k7, -k7}},
      {SampleFormat::U16,
       bytes_of<std::uint16_t>({0, 32768, 65535, 32767}),
       {-1.0f, 0.0f, 32767 * k15, -k15}},
      {SampleFormat::U24,
       bytes_of<std::uint32_t>({0, 8388608, 16777215, 8388607, 0xFF800000u}),
       {-1.0f, 0.0f, 8388607 * k23, -k23, 0.0f}},
      {SampleFormat::U32,
       bytes_of<std::uint32_t>({0, 0x80000000u, 0xC0000000u, 0x40000000u}),
       {-1.0f, 0.0f, 0.5f, -0.5f}},
      {SampleFormat::U64,
       bytes_of<std::uint64_t>(
           {0, std::uint64_t{1} << 63, std::uint64_t{3} << 62, std::uint64_t{1} << 62}),
       {-1.0f, 0.0f, 0.5f, -0.5f}},
      {SampleFormat::F32, bytes_of<float>({-1.0f, 0.0f, 0.25f, 3.5f}), {-1.0f, 0.0f, 0.25f, 3.5f}},
      {SampleFormat::F64,
       bytes_of<double>({-1.0, 0.0, 0.1, -2.5}),
       {-1.0f, 0.0f, static_cast<float>(0.1), -2.5f}},
  };
}

TEST(CaptureConversion, EveryFormatMapsExtremesZeroAndSign) {
  const auto cases = format_cases();
  // Each entry in kAllSampleFormats needs a case here, so adding a format without adding its case
  // fails this check.
  ASSERT_EQ(cases.size(), std::size(audio::kAllSampleFormats));
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(audio::sample_format_name(c.format)));
    // The device rate and the output rate are both 48000, so no resampling happens and each sample
    // becomes exactly one frame.
    auto ring = std::make_shared<CaptureRing>(48000.0);
    CaptureConverter converter = make_capture_converter(ring, 1, 1, 48000.0, 48000.0, c.format);
    // The count is in samples, not bytes. The I24 case stores six 4-byte words and expects six
    // frames.
    capture_data_callback(
        audio::InputBuffer{c.raw.data(), c.raw.size() / audio::sample_format_bytes(c.format),
                           c.format},
        converter);
    const auto frames = drain(*ring);
    ASSERT_EQ(frames.size(), c.expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i][0], c.expected[i]) << "sample " << i;
      // One frame channel was asked for, so slot 1 must keep its zero.
      EXPECT_EQ(frames[i][1], 0.0f) << "only the captured channel is filled";
    }
  }
}

// The typed push functions skip the format dispatch. The converter was built for I16, yet it still
// takes u24 and f64 pushes. U24 12582912 is (12582912 - 8388608) / 8388608 = 0.5.
TEST(CaptureConversion, TypedStepsAgreeWithTheDispatch) {
  auto ring = std::make_shared<CaptureRing>(48000.0);
  CaptureConverter converter =
      make_capture_converter(ring, 1, 1, 48000.0, 48000.0, SampleFormat::I16);
  const std::vector<std::int16_t> i16{-32768, 16384};
  capture_push_i16(converter, i16);
  const std::vector<std::uint32_t> u24{0, 12582912};
  capture_push_u24(converter, u24);
  const std::vector<double> f64{0.75};
  capture_push_f64(converter, f64);
  std::vector<float> got;
  for (const auto& frame : drain(*ring)) got.push_back(frame[0]);
  EXPECT_EQ(got, (std::vector<float>{-1.0f, 0.5f, -1.0f, 0.5f, 0.75f}));
}

// When the buffer's format differs from the converter's, capture_data_callback adds nothing to the
// ring, and it does not reinterpret the bytes either.
TEST(CaptureConversion, BufferOfAnotherFormatIsIgnored) {
  auto ring = std::make_shared<CaptureRing>(48000.0);
  CaptureConverter converter =
      make_capture_converter(ring, 1, 1, 48000.0, 48000.0, SampleFormat::I16);
  const std::vector<float> samples{0.5f, 0.5f};
  capture_data_callback(audio::InputBuffer{samples.data(), samples.size(), SampleFormat::F32},
                        converter);
  EXPECT_EQ(ring->size_approx(), 0u);
}

TEST(CaptureFrames, ChannelsAreShapedForTheOutputStream) {
  struct Case {
    std::size_t device_channels;
    std::size_t frame_channels;
    std::vector<float> samples;  // one or more device frames
    std::vector<CaptureFrame> expected;
  };
  // Each case pairs a device channel count with a frame channel count. Samples are interleaved per
  // device frame.
  const std::vector<Case> cases = {
      // A mono device fills every captured channel.
      {1, 2, {0.5f}, {CaptureFrame{0.5f, 0.5f}}},
      // Device channels beyond the output's are lost.
      {4, 2, {0.1f, 0.2f, 0.3f, 0.4f}, {CaptureFrame{0.1f, 0.2f}}},
      // A trailing partial frame is dropped: 7 samples of a stereo device are 3 frames.
      {2, 2, {1, 2, 3, 4, 5, 6, 7}, {CaptureFrame{1, 2}, CaptureFrame{3, 4}, CaptureFrame{5, 6}}},
      // No more than 16 slots are carried.
      {1, 24, {0.25f}, {[] {
         // CaptureFrame holds 16 slots. Asking for 24 channels fills all 16 and no more, so a mono
         // sample appears in every slot.
         CaptureFrame all;
         all.fill(0.25f);
         return all;
       }()}},
      // A device without channels delivers nothing.
      {0, 2, {1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.device_channels) + " -> " + std::to_string(c.frame_channels));
    auto ring = std::make_shared<CaptureRing>(48000.0);
    CaptureConverter converter = make_capture_converter(ring, c.device_channels, c.frame_channels,
                                                        48000.0, 48000.0, SampleFormat::F32);
    // Equal rates, so these cases test only channel shaping.
    capture_push_f32(converter, c.samples);
    EXPECT_EQ(drain(*ring), c.expected);
  }
}

// Each sample equals its device frame index. Each output value therefore shows the device position
// the converter sampled it at, with blends showing up as fractions.
std::vector<float> push_ramp(double device_rate, std::size_t frames) {
  auto ring = std::make_shared<CaptureRing>(48000.0);
  CaptureConverter converter =
      make_capture_converter(ring, 1, 1, device_rate, 48000.0, SampleFormat::F32);
  std::vector<float> ramp(frames);
  for (std::size_t i = 0; i < frames; ++i) ramp[i] = static_cast<float>(i);
  capture_push_f32(converter, ramp);
  std::vector<float> out;
  for (const auto& frame : drain(*ring)) out.push_back(frame[0]);
  return out;
}

// The step is device rate over output rate. At 96000 the step is 2, so six frames yield positions
// 0, 2 and 4, because position 6 would need a seventh frame. At 24000 the step is 0.5, and
// position 2.5 is not produced because frame 3 has not arrived.
TEST(CaptureResampling, OutputFramesSitAtMultiplesOfTheStep) {
  // Equal rates: one frame per device frame.
  EXPECT_EQ(push_ramp(48000.0, 4), (std::vector<float>{0, 1, 2, 3}));
  // Twice as fast: every second device frame, starting with the first.
  EXPECT_EQ(push_ramp(96000.0, 6), (std::vector<float>{0, 2, 4}));
  // Half as fast: the midpoint, then the frame itself.
  EXPECT_EQ(push_ramp(24000.0, 3), (std::vector<float>{0, 0.5f, 1, 1.5f, 2}));
}

// Device frames whose blend at weight 1, computed as (cur - previous) + previous, is not the
// frame itself: a quiet sample after a loud one, values whose difference rounds, infinities,
// NaN, -0.0 and subnormals, then noise.
std::vector<float> awkward_stereo() {
  const float inf = std::numeric_limits<float>::infinity();
  // Sixteen samples make eight stereo frames of awkward pairs, given before the noise.
  std::vector<float> s = {1.0f, 1e-8f, 1e-8f, 1.0f, 0.1f,           0.7f,  0.7f, 0.1f,
                          inf,  -inf,  inf,   -inf, std::nanf("7"), -0.0f, 0.3f, 1e-40f};
  // A linear congruential generator with a fixed seed, so the noise is the same on every run.
  std::uint32_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1664525u + 1013904223u;
    // The top 24 bits of the state, divided by 2^23 and shifted by 1, give a value in [-1, 1). In
    // total this makes 2016 samples, or 1008 frames.
    s.push_back(static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
  }
  return s;
}

std::uint32_t bits(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Equal rates pass every device frame through bit for bit, across buffers of any size, and
// leave the converter's clocks where frame-by-frame blending leaves them; the blending path
// gives the same frames wherever its weight is 1 (every second frame from a device at half the
// rate).
TEST(CaptureResampling, FramesAtWeightOneAreTheDeviceFramesBitForBit) {
  const std::vector<float> in = awkward_stereo();
  const std::size_t frames = in.size() / 2;
  struct Case {
    double device_rate;
    std::size_t every;  // output frame k * every is device frame k
  };
  for (const Case c : {Case{48000.0, 1}, Case{24000.0, 2}}) {
    SCOPED_TRACE(c.device_rate);
    // The ring is given far more room than the roughly 2015 output frames, so a full ring drops
    // nothing here.
    auto ring = std::make_shared<CaptureRing>(48000.0 * 10);
    CaptureConverter converter =
        make_capture_converter(ring, 2, 2, c.device_rate, 48000.0, SampleFormat::F32);
    // Buffer sizes run 1, 6, 31, 59, 5, 26 and so on, always between 1 and 97 frames. This checks
    // that state carries across buffer boundaries of many sizes.
    for (std::size_t at = 0, size = 1; at < frames; at += size, size = size * 5 % 97 + 1) {
      // The last buffer is clipped to the frames that remain.
      const std::size_t n = std::min(size, frames - at);
      capture_push_f32(converter, std::span<const float>(in.data() + 2 * at, 2 * n));
    }
    const std::vector<CaptureFrame> out = drain(*ring);
    // At half rate a blended frame sits between each pair of device frames: (1008 - 1) * 2 + 1 =
    // 2015. At equal rates the count is simply 1008.
    ASSERT_EQ(out.size(), (frames - 1) * c.every + 1);
    for (std::size_t f = 0; f < frames; ++f) {
      const CaptureFrame& got = out[f * c.every];
      ASSERT_EQ(bits(got[0]), bits(in[2 * f])) << "frame " << f;
      ASSERT_EQ(bits(got[1]), bits(in[2 * f + 1])) << "frame " << f;
      // Only two frame channels were asked for, so slot 2 stays zero.
      ASSERT_EQ(got[2], 0.0f);
    }
    // position ends on the last device frame's index, 1007. next_output is one output step later:
    // 1008 at equal rates, 1007.5 at half rate. It waits for a device frame not yet delivered.
    EXPECT_EQ(converter.position, static_cast<double>(frames - 1));
    EXPECT_EQ(converter.next_output,
              static_cast<double>(frames - 1) + 1.0 / static_cast<double>(c.every));
    // previous holds the last device frame unchanged, ready to blend with the first frame of the
    // next buffer.
    EXPECT_EQ(bits(converter.previous[0]), bits(in[2 * frames - 2]));
    EXPECT_EQ(bits(converter.previous[1]), bits(in[2 * frames - 1]));
  }
}

// Frequency from rising zero crossings, in cycles per frame.
double cycles_per_frame(const std::vector<float>& x) {
  // first and last are the indices of the first and final rising crossings. crossings - 1 whole
  // cycles lie between them.
  std::size_t first = 0, last = 0, crossings = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  // Fewer than two crossings give no full cycle, so the result is 0. Crossings at frames 10, 58
  // and 106 give 2 cycles over 96 frames, or 1/48, which is 1000 Hz at 48000.
  return crossings < 2 ? 0.0
                       : static_cast<double>(crossings - 1) / static_cast<double>(last - first);
}

TEST(CaptureResampling, ToneKeepsItsFrequencyAndLengthAcrossUnevenBuffers) {
  constexpr double kDeviceRate = 44100.0, kOutputRate = 48000.0, kTone = 1000.0;
  constexpr std::size_t kFrames = 44100;  // one second
  std::vector<float> tone(kFrames);
  for (std::size_t i = 0; i < kFrames; ++i) {
    tone[i] = static_cast<float>(
        std::sin(2.0 * std::numbers::pi * kTone * static_cast<double>(i) / kDeviceRate));
  }
  // kOutputRate * 20 is handed to the ring so that one second of output fits without any frame
  // being dropped.
  auto ring = std::make_shared<CaptureRing>(kOutputRate * 20);  // room for two seconds
  CaptureConverter converter =
      make_capture_converter(ring, 1, 1, kDeviceRate, kOutputRate, SampleFormat::F32);
  // Buffers of odd sizes: the timing must run on across them.
  for (std::size_t at = 0, size = 1; at < kFrames; at += size, size = size * 7 % 509 + 1) {
    const std::size_t n = std::min(size, kFrames - at);
    capture_push_f32(converter, std::span<const float>(tone.data() + at, n));
  }
  std::vector<float> out;
  for (const auto& frame : drain(*ring)) out.push_back(frame[0]);

  // One second at 44100 should give 44100 * 48000 / 44100 = 48000 output frames, give or take one.
  EXPECT_NEAR(static_cast<double>(out.size()), kFrames * kOutputRate / kDeviceRate, 1.0);
  // The tolerance is 0.1 percent, that is 1 Hz at 1000 Hz.
  EXPECT_NEAR(cycles_per_frame(out) * kOutputRate, kTone, kTone * 0.001);
  // Straight-line blends of a full-scale sine stay close to it.
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The ideal assumes output frame 0 lines up with device frame 0, as the ramp tests show.
    const double ideal =
        std::sin(2.0 * std::numbers::pi * kTone * static_cast<double>(i) / kOutputRate);
    ASSERT_NEAR(out[i], ideal, 0.01) << "frame " << i;
  }
}

TEST(CaptureRingTest, FullRingKeepsTheNewestFrames) {
  // The constructor's argument is doubled into the capacity, so 2.5 gives 5.
  CaptureRing ring(2.5);  // 5 frames
  ASSERT_EQ(ring.capacity(), 5u);
  // Twelve pushes into five slots: each push past five displaces the oldest, so frames 0 to 6 are
  // lost.
  for (int i = 0; i < 12; ++i) ring.push(CaptureFrame{static_cast<float>(i)});
  std::vector<float> kept;
  for (const auto& frame : drain(ring)) kept.push_back(frame[0]);
  EXPECT_EQ(kept, (std::vector<float>{7, 8, 9, 10, 11}));
}

TEST(CaptureRingTest, CapacityIsTwoSecondsAndTwoLargestBlocks) {
  // Two seconds of frames: 2 * 44100.
  EXPECT_EQ(capture_ring_capacity(44100.0), 88200u);
  EXPECT_EQ(capture_ring_capacity(5.0), 10u);
  // Half a second of 0.4 rounds down to 0 frames, so the minimum of 1 applies. Zero, negative and
  // NaN rates also get 1.
  EXPECT_EQ(capture_ring_capacity(0.4), 1u);
  EXPECT_EQ(capture_ring_capacity(0.0), 1u);
  EXPECT_EQ(capture_ring_capacity(-48000.0), 1u);
  EXPECT_EQ(capture_ring_capacity(std::nan("")), 1u);
  // Two seconds, 96000, exceed two 256-frame blocks, so the larger wins.
  EXPECT_EQ(capture_ring_capacity(48000.0, 256), 96000u);
  // High rates keep to 131072 frames (16 MiB), unless two blocks need more.
  EXPECT_EQ(capture_ring_capacity(192000.0, 256), 131072u);
  // Two blocks of 65536 reach 131072 exactly. A block of 2^40 still gets 131072.
  EXPECT_EQ(capture_ring_capacity(48000.0, 65536), 131072u);
  EXPECT_EQ(capture_ring_capacity(48000.0, std::uint64_t{1} << 40), 131072u);
}

TEST(CaptureRingTest, CountsWhatItPushedAndWhatAFullRingDropped) {
  CaptureRing ring(2.5);  // 5 frames
  for (int i = 0; i < 12; ++i) ring.push(CaptureFrame{});
  // pushed counts every push, including those that displaced a frame. dropped is 12 - 5 = 7.
  EXPECT_EQ(ring.pushed(), 12u);
  EXPECT_EQ(ring.dropped(), 7u);
  // clear empties the frames but keeps the counters. count_overrun moves only the overrun counter.
  ring.clear();
  ring.count_overrun();
  EXPECT_EQ(ring.dropped(), 7u) << "counts run on across a clear";
  EXPECT_EQ(ring.overruns(), 1u);
}

// The fake backend records its streams and lets a test push input or raise errors on a device by
// id. The ring is shared with each stream under test.
class InputStreamTest : public ::testing::Test {
 protected:
  audio::FakeBackend backend;
  std::shared_ptr<CaptureRing> ring = std::make_shared<CaptureRing>(48000.0);

  // Each call adds a new device, makes it the default input and returns it. id always refers to
  // the latest one.
  std::unique_ptr<audio::Device> input_device(audio::FakeDirectionSpec spec) {
    audio::FakeDeviceSpec device{"Mic", false, std::nullopt, std::move(spec)};
    id = backend.add_device(std::move(device));
    backend.set_default(audio::Direction::Input, id);
    return backend.default_device(audio::Direction::Input);
  }
  audio::FakeDeviceId id = 0;
};

TEST_F(InputStreamTest, RunningStreamFeedsTheRingAtTheOutputRate) {
  auto device = input_device({});
  // The device gets 1 channel at 96000 as I16. The stream is asked for 2 frame channels at 48000,
  // with an empty error sink.
  auto stream = build_input_stream(*device, InputConfig{1, 96000, SampleFormat::I16}, 2, ring,
                                   CaptureErrorSink{}, 48000.0);
  ASSERT_TRUE(stream) << stream.error();
  const auto info = backend.streams();
  ASSERT_EQ(info.size(), 1u);
  EXPECT_TRUE(info[0].started);
  EXPECT_EQ(info[0].config.channels, 1);
  EXPECT_EQ(info[0].config.sample_rate, 96000u);
  // No buffer size is requested from the device.
  EXPECT_FALSE(info[0].config.buffer_frames.has_value());

  // The step is 96000 / 48000 = 2, so device frames 0 and 2 survive: 16384 gives 0.5 and -16384
  // gives -0.5. The mono sample is copied into both frame channels.
  const std::vector<std::int16_t> samples{16384, 0, -16384, 0};
  ASSERT_TRUE(backend.pump_input(id, {samples.data(), samples.size(), SampleFormat::I16}));
  const auto frames = drain(*ring);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], (CaptureFrame{0.5f, 0.5f}));
  EXPECT_EQ(frames[1], (CaptureFrame{-0.5f, -0.5f}));

  // After the stream is reset, the backend has no live stream for this device, so pump_input
  // reports false.
  stream->reset();
  EXPECT_FALSE(backend.pump_input(id, {samples.data(), samples.size(), SampleFormat::I16}));
}

TEST_F(InputStreamTest, BuildAndStartFailuresAreReported) {
  audio::FakeDirectionSpec broken;
  broken.build_error = "device busy";
  audio::FakeDirectionSpec stuck;
  stuck.start_error = "no clock";
  // Build failures and start failures get different prefixes, and each keeps the backend's
  // message.
  const std::pair<audio::FakeDirectionSpec, std::string> cases[] = {
      {broken, "could not build input stream: device busy"},
      {stuck, "could not start input stream: no clock"}};
  for (const auto& [spec, message] : cases) {
    auto device = input_device(spec);
    auto stream = build_input_stream(*device, InputConfig{2, 48000, SampleFormat::F32}, 2, ring,
                                     CaptureErrorSink{}, 48000.0);
    // The result converts to false and carries the error text, the same way the success case
    // carries the stream.
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), message);
  }
}

TEST_F(InputStreamTest, StreamErrorsArePrintedOrReportedToTheWorker) {
  auto device = input_device({});
  auto printed = build_input_stream(*device, InputConfig{2, 48000, SampleFormat::F32}, 2, ring,
                                    CaptureErrorSink{}, 48000.0);
  ASSERT_TRUE(printed);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(backend.raise_error(id, audio::Direction::Input, "overrun"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "audio capture device error: overrun\n");
  // The printing stream is released before a second stream opens on the same device.
  printed->reset();

  auto [sender, receiver] = make_channel<CaptureRequest>();
  auto reported = build_input_stream(*device, InputConfig{2, 48000, SampleFormat::F32}, 2, ring,
                                     CaptureErrorSink{sender, 7}, 48000.0);
  ASSERT_TRUE(reported);
  ASSERT_TRUE(backend.raise_error(id, audio::Direction::Input, "unplugged"));
  // Waits at most a second, since the error arrives through the channel.
  auto request = receiver.recv_for(std::chrono::seconds(1));
  ASSERT_EQ(request.status, ChannelRecvStatus::Value);
  const auto* failed = std::get_if<CaptureFailed>(&*request.value);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->source, CaptureSource::DesktopOutput);
  EXPECT_EQ(failed->generation, 7u);
  EXPECT_EQ(failed->message, "audio capture device error: unplugged");
}

}  // namespace
}  // namespace kovra::standalone
