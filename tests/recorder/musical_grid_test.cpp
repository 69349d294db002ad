#include "src/musical_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane {
namespace {

TEST(FormatMusicalLength, WritesBarsAndBeats) {
  struct Case {
    double bars;
    std::uint8_t beats_per_bar;
    const char* text;
  };
  const Case cases[] = {
      {2.0, 4, "2 bars"},
      {1.25, 4, "1 bar + 1 beat"},
      {0.5, 4, "2 beats"},
      {1.999, 4, "2 bars"},
      {0.1, 4, "0.40 beats"},
      {0.0, 4, "0 beats"},
      {-0.0, 4, "0 beats"},
      {1.0, 4, "1 bar"},
      {0.25, 4, "1 beat"},
      {1.5, 4, "1 bar + 2 beats"},
      {2.6, 4, "2 bars + 2.40 beats"},
      {1.0 / 3.0, 3, "1 beat"},
      {1.0, 7, "1 bar"},
  };
  for (const Case& c : cases) {
    const auto text = format_musical_length(c.bars, c.beats_per_bar);
    ASSERT_TRUE(text) << c.bars;
    EXPECT_EQ(*text, c.text) << c.bars;
  }
  EXPECT_FALSE(format_musical_length(-0.5, 4));
  EXPECT_FALSE(format_musical_length(std::nan(""), 4));
  EXPECT_FALSE(format_musical_length(std::numeric_limits<double>::infinity(), 4));
  EXPECT_FALSE(format_musical_length(1.0, 0));
  EXPECT_FALSE(format_musical_length(1e308, 255));  // beats overflow
  EXPECT_TRUE(format_musical_length(1e300, 4));     // absurd but finite: still a text
}

// 48 000 Hz, 120 BPM, 4/4: a whole note (and a bar) is 96 000 frames.
constexpr std::uint32_t kRate = 48000;
const MusicalGrid kGrid{120.0, 4, 4, true};

TEST(SnapToVisibleGrid, SnapsToTheNearestLineWithinTheRadius) {
  // 100 frames per pixel: a sixteenth (6000 frames) is 60 pixels wide, bars 960 pixels.
  EXPECT_EQ(snap_to_visible_grid(6100, 0, kGrid, kRate, 100.0, 2.0), 6000u);
  EXPECT_EQ(snap_to_visible_grid(6200, 0, kGrid, kRate, 100.0, 2.0), 6000u);
  EXPECT_FALSE(snap_to_visible_grid(6201, 0, kGrid, kRate, 100.0, 2.0));
  // The grid starts at its origin.
  EXPECT_EQ(snap_to_visible_grid(10'100, 4000, kGrid, kRate, 100.0, 2.0), 10'000u);
  EXPECT_EQ(snap_to_visible_grid(50, 0, kGrid, kRate, 100.0, 1.0), 0u);
}

TEST(SnapToVisibleGrid, ZoomedOutUsesCoarserSubdivisionsAndThinnedBars) {
  // 1000 frames per pixel: sixteenths are 6 px (too dense), eighths 12 px.
  EXPECT_EQ(snap_to_visible_grid(12'900, 0, kGrid, kRate, 1000.0, 1.0), 12'000u);
  // 30 000 frames per pixel: quarters are 0.8 px, so only bars remain; a bar is 3.2 px wide, so
  // lines are drawn every 4 bars (384 000 frames), and only those lines snap: not bar 4 (288 000).
  EXPECT_EQ(snap_to_visible_grid(380'000, 0, kGrid, kRate, 30'000.0, 1.0), 384'000u);
  EXPECT_FALSE(snap_to_visible_grid(290'000, 0, kGrid, kRate, 30'000.0, 1.0));
  EXPECT_FALSE(snap_to_visible_grid(192'000 + 40'000, 0, kGrid, kRate, 30'000.0, 1.0));
}

TEST(BarLineStride, IsThePowerOfTwoThatPutsLinesAtLeast8PixelsApart) {
  const struct {
    double bar_px;
    double stride;
  } cases[] = {
      {100.0, 1.0}, {8.0, 1.0},     {7.9, 2.0}, {4.0, 2.0},
      {3.2, 4.0},   {1.2, 8.0},  // 7 bars would do, but lines fall on bars 1, 9, 17...
      {0.55, 16.0}, {0.01, 1024.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bar_px);
    EXPECT_EQ(bar_line_stride(96000.0, 96000.0 / c.bar_px), c.stride);
  }
  EXPECT_EQ(bar_line_stride(96000.0, 0.0), 0.0);
  EXPECT_EQ(bar_line_stride(0.0, 100.0), 0.0);
}

TEST(SnapToVisibleGrid, ABarLineWinsOnlyWhenStrictlyCloser) {
  // In 1/3 at 120 BPM a bar is 32 000 frames, off the 6000-frame subdivision lines.
  const MusicalGrid thirds{120.0, 1, 3, true};
  EXPECT_EQ(snap_to_visible_grid(33'000, 0, thirds, kRate, 100.0, 40.0), 32'000u);
  EXPECT_EQ(snap_to_visible_grid(35'000, 0, thirds, kRate, 100.0, 40.0), 36'000u);
  // 34 000 lies 2000 from both the bar line and the subdivision line: the subdivision wins.
  EXPECT_EQ(snap_to_visible_grid(34'000, 0, thirds, kRate, 100.0, 40.0), 36'000u);
}

TEST(SnapToVisibleGrid, RefusesUnusableViews) {
  const double nan = std::nan("");
  EXPECT_FALSE(snap_to_visible_grid(6000, 0, kGrid, kRate, 0.0, 2.0));
  EXPECT_FALSE(snap_to_visible_grid(6000, 0, kGrid, kRate, nan, 2.0));
  EXPECT_FALSE(snap_to_visible_grid(6000, 0, kGrid, kRate, 100.0, -1.0));
  EXPECT_FALSE(snap_to_visible_grid(6000, 0, kGrid, 0, 100.0, 2.0));
  EXPECT_FALSE(snap_to_visible_grid(6000, 0, MusicalGrid{0.0, 4, 4, true}, kRate, 100.0, 2.0));
  EXPECT_FALSE(snap_to_visible_grid(6000, 0, MusicalGrid{nan, 4, 4, true}, kRate, 100.0, 2.0));
  // No line lies beyond the largest frame position.
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  const auto near_top = snap_to_visible_grid(top, 0, kGrid, kRate, 1e15, 1e9);
  if (near_top) {
    EXPECT_LE(*near_top, top);
  }
}

MarkerList markers(std::vector<Marker> entries) {
  MarkerList list;
  list.entries = std::move(entries);
  return list;
}

constexpr std::uint64_t kStart = 1'000'000;

TEST(SnapEndToBars, CorrectsTheEndToWholeBarsWithinTenMilliseconds) {
  const auto unchanged = [](std::uint64_t length) { return std::pair{kStart, kStart + length}; };
  struct Case {
    const char* name;
    std::uint64_t length;  // the bar marker's distance from the start
    MusicalGrid grid;
    std::uint64_t limit;
    std::pair<std::uint64_t, std::uint64_t> expected;
  };
  const Case cases[] = {
      {"10 frames short of two bars", 191'990, kGrid, UINT64_MAX, {kStart, kStart + 192'000}},
      {"10 frames over two bars", 192'010, kGrid, UINT64_MAX, {kStart, kStart + 192'000}},
      {"480 frames off: within 10 ms", 191'520, kGrid, UINT64_MAX, {kStart, kStart + 192'000}},
      {"500 frames off", 191'500, kGrid, UINT64_MAX, unchanged(191'500)},
      {"shorter than half a bar", 47'000, kGrid, UINT64_MAX, unchanged(47'000)},
      {"beyond the limit", 191'990, kGrid, kStart + 191'999, unchanged(191'990)},
      {"tempo unknown", 191'990, MusicalGrid{120.0, 4, 4, false}, UINT64_MAX, unchanged(191'990)},
      {"zero tempo", 191'990, MusicalGrid{0.0, 4, 4, true}, UINT64_MAX, unchanged(191'990)},
  };
  for (const Case& c : cases) {
    const MarkerList list =
        markers({{kStart, MarkerKind::TransportStart}, {kStart + c.length, MarkerKind::Bar}});
    EXPECT_EQ(snap_end_to_bars(list, kStart, kStart + c.length, c.grid, kRate, c.limit), c.expected)
        << c.name;
  }
}

TEST(SnapEndToBars, NeedsATransportStartAtTheStartAndABarAtTheEnd) {
  const std::pair<std::uint64_t, std::uint64_t> range{0, 191'990};
  const MarkerList bar_only = markers({{191'990, MarkerKind::Bar}});
  const MarkerList beat_at_end =
      markers({{0, MarkerKind::TransportStart}, {191'990, MarkerKind::Beat}});
  const MarkerList both = markers({{0, MarkerKind::TransportStart}, {191'990, MarkerKind::Bar}});
  EXPECT_EQ(snap_end_to_bars(bar_only, 0, 191'990, kGrid, kRate, UINT64_MAX), range);
  EXPECT_EQ(snap_end_to_bars(beat_at_end, 0, 191'990, kGrid, kRate, UINT64_MAX), range);
  EXPECT_EQ(snap_end_to_bars(both, 0, 191'990, kGrid, 0, UINT64_MAX), range);
  EXPECT_EQ(snap_end_to_bars(both, 0, 191'990, kGrid, kRate, UINT64_MAX).second, 192'000u);
}

}  // namespace
}  // namespace quorvane
