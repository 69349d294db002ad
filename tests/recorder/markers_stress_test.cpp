// ctest-labels: unit tsan
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src/markers.hpp"

namespace quorvane {
namespace {

// Marker n (1-based) of epoch e, as the writer below appends it.
Marker expected_marker(std::uint64_t epoch, std::uint64_t n) {
  return {epoch * 1000000000 + 10 * n, static_cast<MarkerKind>((n + epoch) % 4)};
}

// A list the reader marked as consistent must be exactly the newest markers of its epoch; the
// oldest may be missing, when the append in progress had already claimed its slot.
void expect_exact(const MarkerList& list, const MarkerRing& ring) {
  const auto [epoch, count] = *list.seen;
  const std::uint64_t held = std::min(count, ring.capacity());
  ASSERT_GE(list.entries.size() + 1, held) << "epoch " << epoch << " count " << count;
  ASSERT_LE(list.entries.size(), held);
  const std::uint64_t first = count - list.entries.size() + 1;
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    ASSERT_EQ(list.entries[i], expected_marker(epoch, first + i))
        << "entry " << i << " of " << list.entries.size() << ", epoch " << epoch;
  }
}

TEST(MarkerRingStress, ReaderSeesOnlyWholeMarkersWhileTheWriterAppendsAndClears) {
  auto ring = std::make_unique<MarkerRing>();
  constexpr std::uint64_t kPerEpoch = 150000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint64_t epoch = 0; epoch < 2; ++epoch) {
      if (epoch > 0) marker_ring_clear(*ring);  // as preparation does between recordings
      for (std::uint64_t n = 1; n <= kPerEpoch; ++n) {
        const Marker m = expected_marker(epoch, n);
        marker_append(*ring, m.position, m.kind);
      }
    }
    done.store(true);
  });
  MarkerList list;
  std::uint64_t consistent_reads = 0;
  while (!done.load()) {
    sync_markers(list, *ring);
    if (list.seen) {
      ++consistent_reads;
      expect_exact(list, *ring);
      if (testing::Test::HasFatalFailure()) break;
    }
  }
  writer.join();
  sync_markers(list, *ring);
  ASSERT_TRUE(list.seen.has_value());
  EXPECT_EQ(*list.seen, std::make_pair(std::uint64_t{1}, kPerEpoch));
  EXPECT_EQ(list.entries.size(), ring->capacity());
  expect_exact(list, *ring);
  RecordProperty("consistent_reads_during_writes", static_cast<int>(consistent_reads));
}

}  // namespace
}  // namespace quorvane
