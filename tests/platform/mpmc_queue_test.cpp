// ctest-labels: unit tsan asan
#include "platform/concurrency/mpmc_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/exactly_once.hpp"

namespace kovra {
namespace {

// At capacity 3 the fourth push is refused. The loop then pops the oldest and pushes the next
// value, cycling through the slots several times, which leaves 17, 18 and 19.
TEST(MpmcQueue, KeepsOrderAndRefusesWhenFull) {
  MpmcQueue<int> q(3);
  EXPECT_FALSE(q.try_pop());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.try_push(i));
  EXPECT_FALSE(q.try_push(99));
  EXPECT_EQ(q.size_approx(), 3u);
  // Several laps through the slots.
  for (int i = 3; i < 20; ++i) {
    EXPECT_EQ(q.try_pop(), i - 3);
    EXPECT_TRUE(q.try_push(i));
  }
  for (int i = 17; i < 20; ++i) EXPECT_EQ(q.try_pop(), i);
  EXPECT_FALSE(q.try_pop());
}

// force_push returns the value it pushed out: nothing while there is room, otherwise the oldest
// value.
TEST(MpmcQueue, ForcePushIntoFullCapacityOneKeepsOnlyTheNewest) {
  MpmcQueue<int> q(1);
  EXPECT_FALSE(q.force_push(1).has_value());
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(q.force_push(i), i - 1);
  EXPECT_EQ(q.try_pop(), 5);
  EXPECT_FALSE(q.try_pop());
}

// Pushing 1 to 5 into three slots pushes out 1 and 2.
TEST(MpmcQueue, ForcePushDropsTheOldest) {
  MpmcQueue<int> q(3);
  for (int i = 1; i <= 5; ++i) (void)q.force_push(i);
  EXPECT_EQ(q.try_pop(), 3);
  EXPECT_EQ(q.try_pop(), 4);
  EXPECT_EQ(q.try_pop(), 5);
}

// Every thread's last value is t*20000 + 19999, so whichever thread writes last, the value left
// gives 19999 modulo kPerThread, and only that one value remains.
TEST(MpmcQueue, ConcurrentForcePushAtCapacityOneEndsWithOneOfTheLastValues) {
  MpmcQueue<int> q(1);
  constexpr int kPerThread = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&q, t] {
      for (int i = 0; i < kPerThread; ++i) (void)q.force_push(t * kPerThread + i);
    });
  }
  for (auto& th : threads) th.join();
  const auto last = q.try_pop();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(*last % kPerThread, kPerThread - 1);
  EXPECT_FALSE(q.try_pop());
}

TEST(MpmcQueue, DestroysElementsItStillHolds) {
  auto shared = std::make_shared<int>(7);
  {
    MpmcQueue<std::shared_ptr<int>> q(4);
    ASSERT_TRUE(q.try_push(shared));
    ASSERT_TRUE(q.try_push(shared));
    // Three owners: the local pointer and two copies in the queue. Dropping the popped value
    // leaves two, and destroying the queue releases the last copy.
    EXPECT_EQ(shared.use_count(), 3);
    (void)q.try_pop();
    EXPECT_EQ(shared.use_count(), 2);
  }
  EXPECT_EQ(shared.use_count(), 1);
}

TEST(MpmcQueue, EightProducersAndEightConsumersMoveEveryItemExactlyOnce) {
  MpmcQueue<std::uint32_t> q(1024);
  // A push retries, yielding, until a slot frees, so no item is dropped because the queue is full.
  const auto push = [&q](std::uint32_t i) {
    while (!q.try_push(i)) std::this_thread::yield();
  };
  EXPECT_EQ(
      test::count_items_not_delivered_once(8, 8, 1'000'000, push, [&q] { return q.try_pop(); }),
      0u);
  EXPECT_FALSE(q.try_pop());
}

}  // namespace
}  // namespace kovra
