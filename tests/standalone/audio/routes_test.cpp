// ctest-labels: unit asan
#include "kovra-standalone/src/base/routes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/alloc_trap.hpp"

namespace {

using kovra::standalone::ChannelRoute;
using kovra::standalone::decode_route;
using kovra::standalone::encode_route;
using kovra::standalone::parse_channel_route;

// Each text must parse, encode and decode back. Codes run direct = 0, stereo(k) = 2k + 1 and
// mono(k) = 2k + 2, where k is the zero-based channel index. So "3-4" is stereo(2) with code 5,
// "3" is mono(2) with code 6, and "007" is mono(6) with code 14.
TEST(RouteParsing, ValidTexts) {
  struct Case {
    std::string text;
    ChannelRoute route;
    std::size_t code;
  };
  // The cases show the accepted forms: "direct" in any ASCII case, "all", white space around the
  // text and around the dash, leading plus signs and leading zeros.
  const Case cases[] = {
      {"DIRECT", ChannelRoute::direct(), 0},
      {"Direct", ChannelRoute::direct(), 0},
      {"  all \t", ChannelRoute::direct(), 0},
      {"3-4", ChannelRoute::stereo(2), 5},
      {" 3 - 4 ", ChannelRoute::stereo(2), 5},
      {"+3-+4", ChannelRoute::stereo(2), 5},
      {"1-2", ChannelRoute::stereo(0), 1},
      {"3", ChannelRoute::mono(2), 6},
      {"1", ChannelRoute::mono(0), 2},
      {"\xC2\xA0"
       "3\xE3\x80\x80",
       ChannelRoute::mono(2), 6},  // Unicode white space around
      {"007", ChannelRoute::mono(6), 14},
      // The largest channels whose codes still fit in a 64-bit word.
      {"9223372036854775807", ChannelRoute::mono(9223372036854775806u), 18446744073709551614u},
      {"9223372036854775808-9223372036854775809", ChannelRoute::stereo(9223372036854775807u),
       18446744073709551615u},
  };
  // The last two cases sit at the top of the code range. Mono index 9223372036854775806 gives 2 *
  // 9223372036854775806 + 2 = 2^64 - 2, and stereo base 9223372036854775807 gives 2^64 - 1.
  for (const auto& c : cases) {
    const auto route = parse_channel_route(c.text);
    // ASSERT returns from the test on failure, so the dereferences below never touch an empty
    // optional.
    ASSERT_TRUE(route.has_value()) << c.text;
    EXPECT_EQ(*route, c.route) << c.text;
    EXPECT_EQ(encode_route(*route), c.code) << c.text;
    EXPECT_EQ(decode_route(c.code), c.route) << c.text;
  }
}

// A pair must name two consecutive channels, low first. Channels count from 1, so "0" is rejected.
// There must be exactly one dash, digits and letters must be ASCII, and the name "direct" takes no
// channel.
TEST(RouteParsing, InvalidTexts) {
  const std::string cases[] = {
      "1-3",
      "4-3",
      "0-1",
      "0",
      "-1",
      "3-4-5",
      "3-",
      "-",
      "stereo",
      "",
      "   ",
      "3 4",
      "3.0",
      "\xEF\xBC\x93",  // fullwidth digit three
      "ＤＩＲＥＣＴ",  // only ASCII letters are folded
      "direct-1",
      // Overflow never wraps round to a valid channel.
      "18446744073709551616",    // past u64
      "18446744073709551615-0",  // N + 1 would wrap to 0
      "18446744073709551615-18446744073709551616",
      "18446744073709551615",                     // Mono code 2N would wrap
      "9223372036854775808",                      // Mono code 2^64
      "9223372036854775809-9223372036854775810",  // Stereo code 2^64 + 1 would be Stereo at 0
      "99999999999999999999999-99999999999999999999999",
  };
  // A case counts as rejected only when parse_channel_route gives an empty optional.
  for (const auto& text : cases) EXPECT_FALSE(parse_channel_route(text).has_value()) << text;
}

// decode_route accepts every code: odd codes are stereo pairs and even codes above zero are mono
// channels. The last check round-trips codes 0 to 39, e.g. decode(5) = stereo(2), which encodes
// back to 5.
TEST(RouteCodes, DecodeCoversEveryCode) {
  EXPECT_EQ(decode_route(0), ChannelRoute::direct());
  for (std::size_t k = 0; k < 40; ++k) {
    EXPECT_EQ(decode_route(2 * k + 1), ChannelRoute::stereo(k));
    EXPECT_EQ(decode_route(2 * k + 2), ChannelRoute::mono(k));
    EXPECT_EQ(encode_route(decode_route(k)), k);
  }
}

// One cell is shared by both options. A valid text stores its code, while an invalid one leaves
// the cell as it was and warns once.
TEST(RouteOption, StoresValidRoutesAndWarnsWithTheRawText) {
  kovra::standalone::RouteCell cell{0};
  std::vector<std::string> warnings;
  const auto warn = [&](const std::string& line) { warnings.push_back(line); };
  // Passing no value changes nothing and gives no warning: the warnings vector ends with a single
  // entry.
  kovra::standalone::apply_route_option("--output-channels", std::nullopt, cell, warn);
  kovra::standalone::apply_route_option("--output-channels", " 3-4 ", cell, warn);
  // 5 is the code of stereo(2), parsed from " 3-4 ".
  EXPECT_EQ(cell.load(), 5u);
  kovra::standalone::apply_route_option("--input-channels", " left ", cell, warn);
  EXPECT_EQ(cell.load(), 5u);
  // The warning quotes the raw text with its spaces and names the option it came from.
  EXPECT_EQ(warnings, std::vector<std::string>{"--input-channels: ignoring invalid ' left ' "
                                               "(expected 'direct', a channel like '3', or a "
                                               "pair like '3-4')"});
}

// Plug-in output channel c holds (c + 1) * 10 + frame.
std::vector<std::vector<float>> plugin_outputs(std::size_t channels, std::size_t frames) {
  // The layout is out[channel][frame], one vector per plug-in output.
  std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
  for (std::size_t c = 0; c < channels; ++c) {
    for (std::size_t f = 0; f < frames; ++f) {
      // The value tells where a sample came from, e.g. channel 1 at frame 0 gives 20, channel 0 at
      // frame 1 gives 11.
      out[c][f] = static_cast<float>((c + 1) * 10 + f);
    }
  }
  return out;
}

// The device buffer is interleaved. Direct copies output c to device channel c: extra device
// channels repeat the last output and extra outputs are dropped. Stereo(k) puts left at k and
// right at k + 1 where both exist. Mono(k) puts output 0 + output 1 at k, e.g. 10 + 20 = 30. Every
// other sample is zeroed.
TEST(OutputRouting, MapsPluginOutputsOntoDeviceChannels) {
  struct Case {
    const char* what;
    std::size_t device_channels;
    std::size_t plugin_outputs;
    bool enabled;
    ChannelRoute route;
    // This is the length of the device buffer. The frame count is derived from it, so it need not
    // be a multiple of the channel count.
    std::size_t samples;
    // Frame-major interleaved order: every channel of frame 0, then every channel of frame 1.
    std::vector<float> expected;  // two frames
  };
  const Case cases[] = {
      {"mono plug-in on both stereo channels",
       2,
       1,
       true,
       ChannelRoute::direct(),
       4,
       {10, 10, 11, 11}},
      {"stereo plug-in, 6 channels: right repeats",
       6,
       2,
       true,
       ChannelRoute::direct(),
       12,
       {10, 20, 20, 20, 20, 20, 11, 21, 21, 21, 21, 21}},
      {"more outputs than device channels", 1, 3, true, ChannelRoute::direct(), 2, {10, 11}},
      {"partial trailing frame is cleared",
       2,
       2,
       true,
       ChannelRoute::direct(),
       5,
       {10, 20, 11, 21, 0}},
      {"stereo pair at channels 2-3",
       4,
       2,
       true,
       ChannelRoute::stereo(1),
       8,
       {0, 10, 20, 0, 0, 11, 21, 0}},
      {"stereo at the last channel: base only",
       3,
       2,
       true,
       ChannelRoute::stereo(2),
       6,
       {0, 0, 10, 0, 0, 11}},
      {"stereo from a mono plug-in: base only",
       3,
       1,
       true,
       ChannelRoute::stereo(0),
       6,
       {10, 0, 0, 11, 0, 0}},
      {"stereo base past the device: silence",
       2,
       2,
       true,
       ChannelRoute::stereo(2),
       4,
       {0, 0, 0, 0}},
      {"mono sums left and right", 2, 2, true, ChannelRoute::mono(1), 4, {0, 30, 0, 32}},
      {"mono from a mono plug-in", 2, 1, true, ChannelRoute::mono(0), 4, {10, 0, 11, 0}},
      {"mono ignores a third output", 1, 3, true, ChannelRoute::mono(0), 2, {30, 32}},
      {"mono base past the device: silence", 2, 2, true, ChannelRoute::mono(5), 4, {0, 0, 0, 0}},
      {"gate off", 2, 2, false, ChannelRoute::direct(), 4, {0, 0, 0, 0}},
      {"no plug-in outputs", 2, 0, true, ChannelRoute::direct(), 4, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto outputs = plugin_outputs(c.plugin_outputs, 2);
    // The buffer is filled with -1 so any sample the routing leaves unwritten shows up. No
    // expected value is -1, so every sample must be written.
    std::vector<float> device(c.samples, -1.0f);
    // Integer division: 5 samples over 2 channels give 2 frames and leave one trailing sample.
    const std::size_t frames = c.samples / c.device_channels;
    {
      // Only the routing call runs inside this scope; the plug-in outputs and the device buffer
      // are built before it.
      kovra::test::AllocTrapScope trap;
      kovra::standalone::route_outputs_to_device(device, c.device_channels, frames, outputs,
                                                 c.enabled, c.route);
    }
    EXPECT_EQ(device, c.expected) << c.what;
  }
}

// Two outputs of 0.8 give 1.6 on the device, not their average.
TEST(OutputRouting, MonoSumIsNotHalved) {
  const std::vector<std::vector<float>> outputs = {{0.8f}, {0.8f}};
  std::vector<float> device(1);
  kovra::standalone::route_outputs_to_device(device, 1, 1, outputs, true, ChannelRoute::mono(0));
  EXPECT_FLOAT_EQ(device[0], 1.6f);
}

using Frame = std::array<float, 16>;

// The ring interface the capture ring offers, over a deque.
struct TestRing {
  // The ring is FIFO: front() is the oldest frame and try_pop takes from the front.
  std::deque<Frame> frames;
  std::size_t size_approx() const { return frames.size(); }
  std::optional<Frame> try_pop() {
    if (frames.empty()) return std::nullopt;
    Frame f = frames.front();
    frames.pop_front();
    return f;
  }
};

// Captured frame n holds n * 100 + slot in every slot.
TestRing ring_of(std::size_t count) {
  // Numbering from 1 keeps 0 free to mean "never written". Frame n, slot s holds n * 100 + s, so
  // frame 2, slot 3 holds 203.
  TestRing ring;
  for (std::size_t n = 1; n <= count; ++n) {
    Frame f{};
    for (std::size_t s = 0; s < f.size(); ++s) f[s] = static_cast<float>(n * 100 + s);
    ring.frames.push_back(f);
  }
  return ring;
}

// Each case uses a three-frame block with two captured frames, so the third sample stays 0. Direct
// maps slot c to input c, but with fewer than two frame channels only input 0 gets slot 0.
// Stereo(k) feeds slots k and k + 1. Mono(k) feeds slot k to every input. A slot at or past
// frame_channels feeds silence.
TEST(InputRouting, AddsCapturedFramesIntoThePluginInputs) {
  struct Case {
    const char* what;
    std::size_t frame_channels;
    std::size_t plugin_inputs;
    ChannelRoute route;
    // Values are per input, then per frame: input 0 gets slot 0 of frames 1 and 2, which is 100
    // and 200.
    std::vector<std::vector<float>> expected;  // three-frame block, two captured frames
  };
  const Case cases[] = {
      {"direct", 2, 2, ChannelRoute::direct(), {{100, 200, 0}, {101, 201, 0}}},
      {"direct, one frame channel", 1, 2, ChannelRoute::direct(), {{100, 200, 0}, {0, 0, 0}}},
      {"direct, no frame channels still feeds input 0",
       0,
       2,
       ChannelRoute::direct(),
       {{100, 200, 0}, {0, 0, 0}}},
      {"stereo pair 2-3", 4, 2, ChannelRoute::stereo(1), {{101, 201, 0}, {102, 202, 0}}},
      {"stereo into one input", 4, 1, ChannelRoute::stereo(2), {{102, 202, 0}}},
      {"mono into both inputs", 4, 2, ChannelRoute::mono(3), {{103, 203, 0}, {103, 203, 0}}},
      {"mono past the frame channels: silence",
       2,
       2,
       ChannelRoute::mono(2),
       {{0, 0, 0}, {0, 0, 0}}},
      {"pair beyond a stereo output stream: silence",
       2,
       2,
       ChannelRoute::stereo(2),
       {{0, 0, 0}, {0, 0, 0}}},
  };
  for (const auto& c : cases) {
    TestRing ring = ring_of(2);
    // The inputs start at zero, so the expected values are exactly what the routing put in.
    std::vector<std::vector<float>> inputs(c.plugin_inputs, std::vector<float>(3, 0.0f));
    std::size_t moved = 0;
    {
      kovra::test::AllocTrapScope trap;
      // The span lets the routine write into the caller's vectors. The 3 is the block length in
      // frames.
      moved = kovra::standalone::route_capture_to_inputs(
          ring, c.frame_channels, std::span<std::vector<float>>(inputs), 3, c.route);
    }
    // The return value counts frames taken from the ring: here 2, limited by what the ring held.
    EXPECT_EQ(moved, 2u) << c.what;
    EXPECT_EQ(inputs, c.expected) << c.what;
  }
}

// The ring holds five frames and the block holds three. Three frames are taken and frames 4 and 5
// stay queued; 400 is slot 0 of frame 4.
TEST(InputRouting, TakesAtMostOneBlockAndLeavesTheRestWaiting) {
  TestRing ring = ring_of(5);
  std::vector<std::vector<float>> inputs(1, std::vector<float>(3, 0.0f));
  EXPECT_EQ(kovra::standalone::route_capture_to_inputs(
                ring, 2, std::span<std::vector<float>>(inputs), 3, ChannelRoute::direct()),
            3u);
  EXPECT_EQ(inputs[0], (std::vector<float>{100, 200, 300}));
  EXPECT_EQ(ring.frames.size(), 2u);
  EXPECT_EQ(ring.frames.front()[0], 400.0f);
}

}  // namespace
