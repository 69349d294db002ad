// ctest-labels: unit tsan asan
#include "platform/concurrency/retire_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/exactly_once.hpp"

namespace kovra {
namespace {

// With segments of 4, eleven pushes span three segments. Pops still come out in push order, and
// the queue works again after being emptied.
TEST(RetireQueue, PopsInOrderAcrossSegments) {
  RetireQueue<int> q(4);
  EXPECT_FALSE(q.try_pop());
  for (int i = 0; i < 11; ++i) q.push(i);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(q.try_pop(), i);
  EXPECT_FALSE(q.try_pop());
  q.push(42);
  EXPECT_EQ(q.try_pop(), 42);
}

TEST(RetireQueue, DestroyingTheQueueReleasesWhatItHolds) {
  auto shared = std::make_shared<int>(1);
  {
    RetireQueue<std::shared_ptr<int>> q(2);
    for (int i = 0; i < 5; ++i) q.push(shared);
    (void)q.try_pop();
    // The popped copy was discarded, so four copies stay queued. Together with the local one that
    // makes 5.
    EXPECT_EQ(shared.use_count(), 5);
  }
  // Destroying the queue released the four copies it still held.
  EXPECT_EQ(shared.use_count(), 1);
}

TEST(RetireQueue, ConcurrentProducersAndPoppersLoseAndDuplicateNothing) {
  // Small segments so the producers keep linking new ones while the poppers free old ones.
  RetireQueue<std::uint32_t> q(16);
  // The helper returns how many items were not delivered exactly once, so zero means none was lost
  // or doubled.
  EXPECT_EQ(test::count_items_not_delivered_once(
                4, 2, 200'000, [&q](std::uint32_t i) { q.push(i); }, [&q] { return q.try_pop(); }),
            0u);
  // Every pushed item was already taken, so the queue is empty.
  EXPECT_FALSE(q.try_pop());
}

}  // namespace
}  // namespace kovra
