// ctest-labels: unit asan
#include "src/markers.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/support/alloc_trap.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
using K = MarkerKind;

MarkerList synced(const MarkerRing& ring) {
  MarkerList list;
  sync_markers(list, ring);
  return list;
}

// Seventy thousand appends into a ring that keeps 65536 leave the first 4464 overwritten, so the
// list starts at append 4465. The seen pair is (epoch 0, 70000): its count is every append so far,
// not only those the ring still holds.
TEST(MarkerRing, KeepsTheNewest65536MarkersOldestFirst) {
  auto ring = std::make_unique<MarkerRing>();
  for (std::uint64_t n = 1; n <= 70000; ++n) {
    marker_append(*ring, 10 * n, static_cast<MarkerKind>(n % 4));
  }
  const MarkerList list = synced(*ring);
  ASSERT_EQ(list.entries.size(), 65536u);
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    // Entry i is append number 4465 + i, so entry 0 is position 44650 and kind 4465 % 4 = 1.
    const std::uint64_t n = 70000 - 65536 + 1 + i;
    ASSERT_EQ(list.entries[i], (Marker{10 * n, static_cast<MarkerKind>(n % 4)})) << i;
  }
  EXPECT_EQ(list.seen, std::make_pair(std::uint64_t{0}, std::uint64_t{70000}));
}

// After the clear, the test expects the list to show only markers appended since then, with the
// epoch raised from 0 to 1 and the count restarted at 2.
TEST(MarkerRing, ClearForgetsOlderMarkersThoughTheSlotsStillHoldThem) {
  auto ring = std::make_unique<MarkerRing>();
  for (std::uint64_t n = 0; n < 5; ++n) marker_append(*ring, n, K::Beat);
  MarkerList list = synced(*ring);
  ASSERT_EQ(list.entries.size(), 5u);
  marker_ring_clear(*ring);
  marker_append(*ring, 700, K::TransportStart);
  marker_append(*ring, 800, K::Bar);
  // The same list is synced again, so sync_markers must replace the five entries it held before
  // rather than add to them.
  sync_markers(list, *ring);
  EXPECT_EQ(list.entries, (std::vector<Marker>{{700, K::TransportStart}, {800, K::Bar}}));
  EXPECT_EQ(list.seen, std::make_pair(std::uint64_t{1}, std::uint64_t{2}));
}

// kMaxMarkerPosition is the largest position the ring accepts; marker_append drops one past it
// without any error, so only the first marker reaches the list.
TEST(MarkerRing, UnpackablePositionsAreNotAppended) {
  auto ring = std::make_unique<MarkerRing>();
  marker_append(*ring, kMaxMarkerPosition, K::Bar);
  marker_append(*ring, kMaxMarkerPosition + 1, K::Beat);
  EXPECT_EQ(synced(*ring).entries, (std::vector<Marker>{{kMaxMarkerPosition, K::Bar}}));
}

// The batch sorts by position. Markers that share a position stay in the order they were added, so
// at 1000 the order is stop, start, beat, bar. append_to also empties the batch.
TEST(MarkerBatch, AChunkOfBeatsBarsAndEdgesIsAppendedInPositionOrder) {
  auto ring = std::make_unique<MarkerRing>();
  MarkerBatch batch;
  // The order the transport step derives them in: stop, start, every beat, then every bar.
  ASSERT_TRUE(batch.add(1000, K::TransportStop));
  ASSERT_TRUE(batch.add(1000, K::TransportStart));
  for (const std::uint64_t p : {1000u, 1240u, 1480u, 1720u}) ASSERT_TRUE(batch.add(p, K::Beat));
  ASSERT_TRUE(batch.add(1000, K::Bar));
  ASSERT_TRUE(batch.add(1480, K::Bar));
  EXPECT_EQ(batch.size(), 8u);
  batch.append_to(*ring);
  EXPECT_EQ(batch.size(), 0u);
  const std::vector<Marker> want{
      {1000, K::TransportStop}, {1000, K::TransportStart}, {1000, K::Beat}, {1000, K::Bar},
      {1240, K::Beat},          {1480, K::Beat},           {1480, K::Bar},  {1720, K::Beat}};
  EXPECT_EQ(synced(*ring).entries, want);
}

// Bars are appended after beats that lie later in time, yet the synced list comes out sorted by
// position, with the beat before the bar at 1000 and at 1480. marker_at depends on that order, and
// the bars at 1000 and 1480 span exactly one bar, which gives 1.0.
TEST(MarkerRing, AChunkAppendedKindByKindStillReadsSorted) {
  auto ring = std::make_unique<MarkerRing>();
  // Beats, then bars, without a batch: the list must still be bisectable.
  for (const std::uint64_t p : {1000u, 1240u, 1480u}) marker_append(*ring, p, K::Beat);
  marker_append(*ring, 1000, K::Bar);
  marker_append(*ring, 1480, K::Bar);
  const MarkerList list = synced(*ring);
  EXPECT_EQ(
      list.entries,
      (std::vector<Marker>{
          {1000, K::Beat}, {1000, K::Bar}, {1240, K::Beat}, {1480, K::Beat}, {1480, K::Bar}}));
  EXPECT_TRUE(marker_at(list, 1000, K::Bar));
  EXPECT_EQ(bars_cover_range(list, 1000, 1480), 1.0);
}

// The adds arrive as 50, 20, 30 and come out as 20, 30, 50. A position past kMaxMarkerPosition is
// refused.
TEST(MarkerBatch, KeepsAnOutOfOrderAddSortedAndRefusesWhatDoesNotFit) {
  auto ring = std::make_unique<MarkerRing>();
  MarkerBatch batch;
  ASSERT_TRUE(batch.add(50, K::Beat));
  ASSERT_TRUE(batch.add(20, K::Beat));
  ASSERT_TRUE(batch.add(30, K::Bar));
  EXPECT_FALSE(batch.add(kMaxMarkerPosition + 1, K::Bar));
  batch.append_to(*ring);
  EXPECT_EQ(synced(*ring).entries,
            (std::vector<Marker>{{20, K::Beat}, {30, K::Bar}, {50, K::Beat}}));

  // append_to emptied the batch, so this loop fills the beat capacity from zero. Once that is
  // full, a further beat is refused while a bar is still accepted, so each kind has its own
  // capacity.
  for (std::size_t i = 0; i < MarkerBatch::kMaxPerKind; ++i) ASSERT_TRUE(batch.add(i, K::Beat));
  EXPECT_FALSE(batch.add(5000, K::Beat));
  EXPECT_TRUE(batch.add(5000, K::Bar));
}

// The ring and the batch are created before the trap scope, so only add, append_to and
// marker_append run inside it.
TEST(MarkerBatch, AppendingNeverAllocates) {
  auto ring = std::make_unique<MarkerRing>();
  auto batch = std::make_unique<MarkerBatch>();
  {
    kovra::test::AllocTrapScope trap;
    for (std::uint64_t chunk = 0; chunk < 100; ++chunk) {
      batch->add(chunk * 512, K::TransportStart);
      batch->add(chunk * 512 + 7, K::Beat);
      batch->add(chunk * 512 + 3, K::Bar);
      batch->append_to(*ring);
    }
    marker_append(*ring, 99999, K::TransportStop);
  }
  // 100 chunks of three markers plus the final stop marker make 301 appends.
  EXPECT_EQ(ring->count(), 301u);
}

// Builds a list by hand, bypassing the ring, so seen stays empty and the entries must already be
// in position order.
MarkerList list_of(std::vector<Marker> entries) {
  MarkerList list;
  list.entries = std::move(entries);
  return list;
}

// marker_at needs both the exact position and the kind. any_beat_or_bar_in includes both ends of
// its range, so [100, 100] finds the beat.
TEST(MarkerQueries, MarkerAtAndAnyBeatOrBarIn) {
  const MarkerList list = list_of(
      {{100, K::Beat}, {200, K::TransportStart}, {300, K::Bar}, {kMax - 1, K::TransportStop}});
  EXPECT_TRUE(marker_at(list, 100, K::Beat));
  EXPECT_FALSE(marker_at(list, 100, K::Bar));
  EXPECT_FALSE(marker_at(list, 101, K::Beat));
  EXPECT_TRUE(marker_at(list, kMax - 1, K::TransportStop));
  EXPECT_FALSE(marker_at(list, kMax, K::TransportStop));

  EXPECT_TRUE(any_beat_or_bar_in(list, 100, 100));
  EXPECT_TRUE(any_beat_or_bar_in(list, 300, 300));
  EXPECT_FALSE(any_beat_or_bar_in(list, 101, 299));  // only a start marker in between
  EXPECT_FALSE(any_beat_or_bar_in(list, 300, 299));
  // Nothing lies at kMax itself, because the stop marker sits at kMax - 1.
  EXPECT_FALSE(any_beat_or_bar_in(list, kMax, kMax));
  EXPECT_FALSE(any_beat_or_bar_in(MarkerList{}, 0, kMax));
}

// At 100 the beat at 90 and the bar at 110 are both 10 frames away. In that tie the earlier one
// wins, and a radius of 9 reaches neither.
TEST(MarkerQueries, NearestTakesTheCloserOrEarlierWithinRadiusAndWindow) {
  const MarkerList list = list_of({{90, K::Beat},
                                   {100, K::TransportStop},
                                   {105, K::TransportStart},
                                   {110, K::Bar},
                                   {130, K::Beat}});
  struct Case {
    bool any_kind;  // nearest_marker instead of nearest_beat_or_bar
    // p is the position searched from and r the largest distance allowed. lower and upper bound a
    // half-open window, as the trace message prints it.
    std::uint64_t p, r, lower, upper;
    std::optional<Marker> want;
  };
  const Case cases[] = {
      {false, 100, 10, 0, kMax, Marker{90, K::Beat}},  // tie: the earlier one
      {false, 100, 9, 0, kMax, std::nullopt},          // nothing within 9
      {false, 110, 0, 0, kMax, Marker{110, K::Bar}},   // radius 0: exactly at p
      {false, 111, 0, 0, kMax, std::nullopt},
      {false, 100, 10, 95, kMax, Marker{110, K::Bar}},  // window starts after the beat
      {false, 100, 10, 0, 110, Marker{90, K::Beat}},    // upper bound excludes 110
      {false, 100, 10, 91, 110, std::nullopt},
      {true, 100, 0, 0, kMax, std::nullopt},  // a stop marker is never the answer
      {true, 100, 5, 0, kMax, Marker{105, K::TransportStart}},
      {false, 5, kMax, 0, kMax, Marker{90, K::Beat}},  // radius overflow saturates
      {false, kMax, kMax, 0, kMax, Marker{130, K::Beat}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.any_kind ? "nearest_marker" : "nearest_beat_or_bar") << " p=" << c.p
                 << " r=" << c.r << " [" << c.lower << ", " << c.upper << ")");
    // With radius 5, nearest_marker skips the stop marker at 100 and takes the start marker at
    // 105; the beat at 90 is 10 away and falls outside the radius.
    const auto got = c.any_kind ? nearest_marker(list, c.p, c.r, c.lower, c.upper)
                                : nearest_beat_or_bar(list, c.p, c.r, c.lower, c.upper);
    EXPECT_EQ(got, c.want);
  }
}

TEST(MarkerQueries, BarsCoverRangeOnlyBetweenConsecutiveBarLines) {
  struct Case {
    const char* name;
    std::vector<Marker> entries;
    std::uint64_t a, b;
    std::optional<double> want;
  };
  // The beat at 500 is not a bar line and does not split the first bar. This is why 500..1000
  // counts as 500 / 2000 = 0.25 of one bar.
  const std::vector<Marker> bars{{0, K::Bar}, {500, K::Beat}, {2000, K::Bar}, {4000, K::Bar}};
  const Case cases[] = {
      {"half of two bars", bars, 1000, 3000, 1.0},
      {"two whole bars", bars, 0, 4000, 2.0},
      {"a quarter inside one bar", bars, 500, 1000, 0.25},
      {"past the last bar", bars, 3000, 5000, std::nullopt},
      {"empty range", bars, 3000, 3000, std::nullopt},
      {"before the first bar", {{1000, K::Bar}, {2000, K::Bar}}, 500, 1500, std::nullopt},
      {"start marker before the first bar after it",
       {{0, K::Bar}, {1000, K::TransportStart}, {2000, K::Bar}, {3000, K::Bar}},
       1500,
       2500,
       std::nullopt},
      {"stop marker inside",
       {{0, K::Bar}, {1500, K::TransportStop}, {2000, K::Bar}},
       1000,
       1800,
       std::nullopt},
      {"an edge at the end ends the walk before the closing bar",
       {{0, K::Bar}, {2000, K::TransportStop}, {2000, K::Bar}},
       1000,
       2000,
       std::nullopt},
      {"duplicate bar lines add nothing", {{0, K::Bar}, {0, K::Bar}, {1000, K::Bar}}, 0, 1000, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bars_cover_range(list_of(c.entries), c.a, c.b), c.want);
  }
}

// Records every line call so the test can compare exact coordinates and strokes.
class RecordingPainter : public MarkerPainter {
 public:
  struct Line {
    float x0, y0, x1, y1;
    MarkerStroke stroke;
    bool operator==(const Line&) const = default;
  };
  void line(float x0, float y0, float x1, float y1, const MarkerStroke& stroke) override {
    lines.push_back({x0, y0, x1, y1, stroke});
  }
  std::vector<Line> lines;
};

TEST(MarkerDraw, DrawsOneKindInsideTheRangeAndTheClipRectangle) {
  const MarkerList list = list_of({{1000, K::Bar},
                                   {1200, K::Beat},
                                   {1600, K::Bar},
                                   {2000, K::TransportStop},
                                   {2400, K::Bar},
                                   {5000, K::Bar}});
  // x = 10 + (frame - 1000) / 4. The bar at 1600 maps to x 160 and the beat at 1200 to x 60. The
  // lines run from the clip's top at 20 to its bottom at 80.
  const MarkerView view{10.0f, 1000.0, 4.0};  // frame 1000 at x 10, 4 frames per pixel
  const MarkerRect clip{10.0f, 20.0f, 210.0f, 80.0f};
  const MarkerStroke bar{1.35f, {174, 132, 220, 255}};

  RecordingPainter painter;
  draw_markers(list, 0, 5000, K::Bar, view, clip, painter);
  // 5000 lies outside [0, 5000); 2400 maps to x 360, right of the clip.
  EXPECT_EQ(painter.lines,
            (std::vector<RecordingPainter::Line>{{10, 20, 10, 80, bar}, {160, 20, 160, 80, bar}}));

  RecordingPainter beats;
  draw_markers(list, 0, kMax, K::Beat, view, clip, beats);
  ASSERT_EQ(beats.lines.size(), 1u);
  EXPECT_EQ(beats.lines[0].stroke, (MarkerStroke{1.0f, {133, 103, 34, 148}}));

  // The stop marker at 2000 maps to x 260, right of the clip edge at 210, so it draws nothing. The
  // empty range and the view with zero scale also draw nothing.
  RecordingPainter stops;
  draw_markers(list, 0, kMax, K::TransportStop, view, clip, stops);
  draw_markers(list, 3000, 3000, K::Bar, view, clip, stops);
  draw_markers(list, 0, kMax, K::Bar, MarkerView{0.0f, 0.0, 0.0}, clip, stops);  // no scale
  EXPECT_TRUE(stops.lines.empty());
  // No start marker is in the list, so its stroke is checked through marker_stroke directly.
  EXPECT_EQ(marker_stroke(K::TransportStart), (MarkerStroke{1.5f, {92, 196, 126, 255}}));
}

}  // namespace
}  // namespace quorvane
