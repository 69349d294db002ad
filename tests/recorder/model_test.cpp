// ctest-labels: unit asan
#include <gtest/gtest.h>

#include <limits>

#include "src/clip_buffer.hpp"

namespace quorvane {
namespace {

TEST(ClipBuffer, ConsistencyNeedsChannelsAndAMatchingProductWithoutOverflow) {
  ClipBuffer clip;
  clip.channels = 2;
  clip.frames = 3;
  clip.samples.assign(6, 0.0f);
  EXPECT_TRUE(clip_is_consistent(clip));
  clip.samples.pop_back();
  EXPECT_FALSE(clip_is_consistent(clip));
  clip.channels = 0;
  clip.frames = 0;
  clip.samples.clear();
  EXPECT_FALSE(clip_is_consistent(clip));
  // A product that wraps to the sample count must not pass for a consistent clip.
  clip.channels = 2;
  clip.frames = std::numeric_limits<std::size_t>::max() / 2 + 1;
  EXPECT_FALSE(clip_is_consistent(clip));
}

TEST(ClipBuffer, SourceEndSaturates) {
  ClipBuffer clip;
  clip.source_start = std::numeric_limits<std::uint64_t>::max() - 1;
  clip.frames = 5;
  update_source_end(clip);
  EXPECT_EQ(clip.source_end, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace quorvane
