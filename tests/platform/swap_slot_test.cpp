// ctest-labels: unit tsan asan
#include "platform/concurrency/swap_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/concurrency/retire_queue.hpp"

namespace kovra {
namespace {

// swap hands back the previous value, which is null the first time. read gives a non-owning guard,
// adopt turns it into an owning pointer, and take empties the slot.
TEST(SwapSlot, SwapReturnsThePreviousValue) {
  SwapSlot<int> slot;
  EXPECT_EQ(slot.read().get(), nullptr);
  EXPECT_EQ(slot.swap(std::make_shared<int>(1)), nullptr);
  auto one = slot.swap(std::make_shared<int>(2));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(*one, 1);
  // A count of 1 shows the slot kept no reference to the value it swapped out.
  EXPECT_EQ(one.use_count(), 1);
  {
    auto reader = slot.read();
    ASSERT_TRUE(reader);
    EXPECT_EQ(*reader, 2);
    auto kept = reader.adopt();
    // The slot's reference plus kept gives 2.
    EXPECT_EQ(kept.use_count(), 2);
  }
  EXPECT_EQ(*slot.take(), 2);
  EXPECT_EQ(slot.load(), nullptr);
}

TEST(SwapSlot, SwapIfReplacesOnlyTheExpectedValue) {
  SwapSlot<int> slot(std::make_shared<int>(1));
  const auto first = slot.load();
  // swap_if replaces the value only when the current pointer equals the expected one, and on
  // success returns true with the old value.
  auto [swapped, old] = slot.swap_if(first.get(), std::make_shared<int>(2));
  EXPECT_TRUE(swapped);
  EXPECT_EQ(old, first);
  // A writer still holding the first value must not overwrite the second.
  auto [stale, back] = slot.swap_if(first.get(), std::make_shared<int>(3));
  EXPECT_FALSE(stale);
  ASSERT_NE(back, nullptr);
  // On failure the offered value comes back unused, so back holds 3 and the slot still holds 2.
  EXPECT_EQ(*back, 3);
  EXPECT_EQ(*slot.load(), 2);
  SwapSlot<int> empty;
  // An empty slot matches an expected null.
  EXPECT_TRUE(empty.swap_if(nullptr, std::make_shared<int>(4)).first);
  EXPECT_EQ(*empty.load(), 4);
}

// Tracks where each object dies: readers must never be the ones that free.
thread_local bool on_reader_thread = false;
// Counts the Tracked objects now alive. The destructor decrements it, and with the slot's current
// value that leaves 1 inside the test scope and 0 after.
std::atomic<int> alive{0};
// Counts destructions that ran on a reader thread, which the test requires to be zero.
std::atomic<int> freed_on_reader{0};

// The magic field is set on construction and zeroed by the destructor. A reader that sees any
// other value has read an object whose destructor already ran.
struct Tracked {
  static constexpr std::uint64_t kMagic = 0x5157'4f52'4b4f'5652;
  explicit Tracked(std::uint64_t v) : value(v) { alive.fetch_add(1); }
  ~Tracked() {
    magic = 0;
    alive.fetch_sub(1);
    if (on_reader_thread) freed_on_reader.fetch_add(1);
  }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  std::uint64_t magic = kMagic;
  std::uint64_t value;
};

// Four readers read the slot without owning it. Every eighth read that finds a new object adopts
// it and pushes the previously adopted reference into the retire queue. Only the swapping thread
// drains that queue, so every last reference should drop on it.
TEST(SwapSlot, ReadersNeverFreeAndNothingLeaksWhileOneThreadSwaps) {
  {
    SwapSlot<Tracked> slot(std::make_shared<Tracked>(0));
    RetireQueue<std::shared_ptr<Tracked>> retired;
    std::atomic<bool> stop{false};
    std::atomic<int> bad_reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
      readers.emplace_back([&] {
        on_reader_thread = true;
        std::shared_ptr<Tracked> adopted;
        std::uint64_t reads = 0;
        while (!stop.load(std::memory_order_relaxed)) {
          auto guard = slot.read();
          if (guard.get() == nullptr) continue;
          if (guard->magic != Tracked::kMagic) bad_reads.fetch_add(1);
          // Adopt now and then, handing the previous reference back like the audio thread.
          if (++reads % 8 == 0 && guard.get() != adopted.get()) {
            if (adopted) retired.push(std::move(adopted));
            adopted = guard.adopt();
          }
        }
        if (adopted) retired.push(std::move(adopted));
      });
    }
    for (std::uint64_t i = 1; i <= 5000; ++i) {
      auto old = slot.swap(std::make_shared<Tracked>(i));
      EXPECT_EQ(old->magic, Tracked::kMagic);
      // Dropping the writer's reference frees the old object here, on the writer thread, unless a
      // reader has adopted it.
      old.reset();
      // Draining the queue releases the references readers handed back, again on the writer
      // thread.
      while (retired.try_pop()) {
      }
    }
    stop.store(true);
    for (auto& th : readers) th.join();
    // After the join, each reader has pushed its last adopted reference. These are released here,
    // still outside any reader thread.
    while (retired.try_pop()) {
    }
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_EQ(alive.load(), 1);
  }
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(freed_on_reader.load(), 0);
}

}  // namespace
}  // namespace kovra
