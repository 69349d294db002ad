// ctest-labels: unit tsan
#include "platform/concurrency/parker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kovra {
namespace {

using namespace std::chrono_literals;

// A wake-up given before park() is kept as one token, not a count. Two unparks let only one park()
// return, so the following park_for finds no token and times out with false.
TEST(Parker, WakeGivenBeforeParkIsKept) {
  Parker parker;
  parker.unpark();
  parker.unpark();  // tokens do not add up
  parker.park();
  EXPECT_FALSE(parker.park_for(1ms));
  parker.unpark();
  // park_for returns true when a token ends the wait.
  EXPECT_TRUE(parker.park_for(10s));
}

// Without any unpark, park_for returns false only after the full timeout. Zero and negative
// durations also return false.
TEST(Parker, ParkForHonoursItsTimeout) {
  Parker parker;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(parker.park_for(20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_FALSE(parker.park_for(0ns));
  EXPECT_FALSE(parker.park_for(-5ms));
}

// The sleeper can only return once unpark runs, and unpark runs after the flag is set.
TEST(Parker, UnparkFromAnotherThreadWakesASleeper) {
  Parker parker;
  std::atomic<bool> flag{false};
  std::thread waker([&] {
    std::this_thread::sleep_for(5ms);
    flag.store(true, std::memory_order_relaxed);
    parker.unpark();
  });
  parker.park();
  waker.join();
  EXPECT_TRUE(flag.load(std::memory_order_relaxed));
}

// Each round passes control through both parkers in turn. A final counter equal to the round count
// shows every ping wake-up was consumed exactly once.
TEST(Parker, PingPongLosesNoWakeUp) {
  Parker ping;
  Parker pong;
  constexpr int kRounds = 20000;
  std::atomic<int> counter{0};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      ping.park();
      counter.fetch_add(1, std::memory_order_relaxed);
      pong.unpark();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.unpark();
    // A lost wake-up would leave both sides parked: the timeout turns that into a failure.
    ASSERT_TRUE(pong.park_for(30s)) << "round " << i;
  }
  other.join();
  EXPECT_EQ(counter.load(), kRounds);
}

}  // namespace
}  // namespace kovra
