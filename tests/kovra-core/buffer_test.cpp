// ctest-labels: unit asan
#include "kovra-core/src/buffer.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace kovra {
namespace {

// Two input and two output channels of 256 frames; input c holds c * 1000 + frame.
struct Block {
  // The vectors own the samples, and ins and outs only view them, so a Block must outlive every
  // AudioBuffer its buffer() returns, and the vectors must not be resized once the views exist.
  std::vector<std::vector<float>> in_data;
  std::vector<std::vector<float>> out_data;
  std::vector<std::span<const float>> ins;
  std::vector<std::span<float>> outs;

  explicit Block(std::size_t inputs = 2, std::size_t outputs = 2, std::size_t frames = 256)
      : in_data(inputs, std::vector<float>(frames)), out_data(outputs, std::vector<float>(frames)) {
    for (std::size_t c = 0; c < inputs; ++c) {
      // With the default sizes, input 0 holds 0..255 and input 1 holds 1000..1255, so a sample's
      // value tells which channel and frame it came from.
      std::iota(in_data[c].begin(), in_data[c].end(), static_cast<float>(c * 1000));
      ins.emplace_back(in_data[c]);
    }
    for (auto& o : out_data) outs.emplace_back(o);
  }
  AudioBuffer buffer(std::size_t offset, std::size_t frames) const {
    // offset and frames reach AudioBuffer's fields of the same names unchanged, as CountsAndFields
    // checks.
    return AudioBuffer{ins, outs, 0, offset, frames};
  }
};

TEST(AudioBuffer, InOutNarrowsToTheChunk) {
  struct Case {
    std::size_t i, j, offset, frames;
  };
  // {1, 0, 255, 1} takes only the last frame, while {0, 1, 256, 0} starts right at the end and {0,
  // 0, 0, 0} at the start; both are legal empty chunks that must not be fatal.
  const std::vector<Case> cases = {
      {0, 0, 128, 64}, {1, 1, 0, 256}, {1, 0, 255, 1}, {0, 1, 256, 0}, {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.frames));
    Block block;
    const AudioBuffer buffer = block.buffer(c.offset, c.frames);
    auto [in, out] = buffer_in_out(buffer, c.i, c.j);
    ASSERT_EQ(in.size(), c.frames);
    ASSERT_EQ(out.size(), c.frames);
    if (c.frames > 0) {
      // For {0, 0, 128, 64} the first input sample is 0 * 1000 + 128 = 128; for {1, 1, 0, 256} it
      // is 1000.
      EXPECT_EQ(in.front(), static_cast<float>(c.i * 1000 + c.offset));
      // Comparing pointers shows the chunk is a view into the Block's own storage, offset by
      // c.offset, not a copy.
      EXPECT_EQ(in.data(), block.in_data[c.i].data() + c.offset);
      EXPECT_EQ(out.data(), block.out_data[c.j].data() + c.offset);
    }
    for (float& s : out) s = 1.0f;  // writable in place
    // input() and output() start at the same address as the chunk, so they too are already offset
    // by buffer.offset.
    EXPECT_EQ(buffer.input(c.i).data(), in.data());
    EXPECT_EQ(buffer.output(c.j).data(), out.data());
  }
}

TEST(AudioBuffer, CountsAndFields) {
  Block block(3, 1, 32);
  const AudioBuffer buffer = block.buffer(8, 16);
  EXPECT_EQ(buffer.num_inputs(), 3u);
  EXPECT_EQ(buffer.num_outputs(), 1u);
  EXPECT_EQ(buffer.offset, 8u);
  EXPECT_EQ(buffer.frames, 16u);
}

using AudioBufferDeathTest = ::testing::Test;

TEST(AudioBufferDeathTest, OutOfRangeIsFatalAndNamesIndexAndLength) {
  struct Case {
    std::string name;
    std::size_t inputs, i, j, offset, frames;
    std::string message;
  };
  // The chunk end is offset + frames: 200 + 57 = 257 is one past 256. For the overflowing chunk
  // the reported index is SIZE_MAX, not the wrapped sum 10 + SIZE_MAX = 9, so the end must not
  // wrap around past the check.
  const std::vector<Case> cases = {
      {"no inputs", 0, 0, 0, 0, 1, "input channel: index 0 out of bounds for length 0"},
      {"input index", 2, 2, 0, 0, 1, "input channel: index 2 out of bounds for length 2"},
      {"output index", 2, 0, 5, 0, 1, "output channel: index 5 out of bounds for length 2"},
      {"chunk past end", 2, 0, 0, 200, 57, "input chunk: index 257 out of bounds for length 256"},
      {"offset past end", 2, 0, 0, 300, 0, "input chunk: index 300 out of bounds for length 256"},
      {"overflowing chunk", 2, 0, 0, 10, SIZE_MAX,
       "input chunk: index 18446744073709551615 out of bounds for length 256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the input count varies; the two outputs and the default 256 frames give the length 256
    // in the chunk messages.
    Block block(c.inputs, 2);
    const AudioBuffer buffer = block.buffer(c.offset, c.frames);
    EXPECT_DEATH((void)buffer_in_out(buffer, c.i, c.j), c.message);
  }
}

TEST(AudioBufferDeathTest, OutputChunkOutsideItsSliceIsFatal) {
  // An output shorter than the input must be caught on its own.
  std::vector<float> in(64), out(32);
  const std::vector<std::span<const float>> ins{std::span<const float>(in)};
  const std::vector<std::span<float>> outs{std::span<float>(out)};
  // The chunk 16..48 lies inside the 64-frame input but runs past the 32-frame output, so only the
  // output check can catch it.
  const AudioBuffer buffer{ins, outs, 0, 16, 32};
  EXPECT_DEATH((void)buffer_in_out(buffer, 0, 0),
               "output chunk: index 48 out of bounds for length 32");
}

}  // namespace
}  // namespace kovra
