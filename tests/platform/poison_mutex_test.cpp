// ctest-labels: unit tsan
#include "platform/concurrency/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace kovra {
namespace {

// An exception thrown while a guard is alive marks the mutex poisoned, and the write made before
// the throw stays. Later lock and try_lock still succeed but report the poison until clear_poison
// is called.
TEST(PoisonMutex, ExceptionWhileHeldPoisonsAndTheValueStaysReachable) {
  PoisonMutex<int> cell(1);
  EXPECT_FALSE(cell.lock().poisoned());
  try {
    auto guard = cell.lock();
    *guard = 2;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(cell.is_poisoned());
  {
    auto guard = cell.lock();
    EXPECT_TRUE(guard.poisoned());
    EXPECT_EQ(*guard, 2);
  }
  auto tried = cell.try_lock();
  ASSERT_TRUE(tried.has_value());
  EXPECT_TRUE(tried->poisoned());
  // This releases the try_lock guard, so the lock() below is not taken while this thread still
  // holds the mutex.
  tried.reset();
  cell.clear_poison();
  EXPECT_FALSE(cell.lock().poisoned());
}

// The destructor's guard runs while an exception is already unwinding but raises none of its own,
// so releasing it must not poison.
TEST(PoisonMutex, GuardCreatedDuringUnwindingPoisonsOnlyOnANewException) {
  PoisonMutex<int> cell;
  struct Cleanup {
    PoisonMutex<int>& cell;
    ~Cleanup() { *cell.lock() = 5; }  // locked and released while another exception unwinds
  };
  try {
    Cleanup cleanup{cell};
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(cell.is_poisoned());
}

// got starts true, so a false result proves try_lock returned nothing while the main thread held
// the mutex. After unlock, another thread succeeds.
TEST(PoisonMutex, TryLockFailsWhileAnotherThreadHoldsIt) {
  PoisonMutex<int> cell;
  auto guard = cell.lock();
  bool got = true;
  std::thread other([&] { got = cell.try_lock().has_value(); });
  other.join();
  EXPECT_FALSE(got);
  guard.unlock();
  std::thread again([&] { got = cell.try_lock().has_value(); });
  again.join();
  EXPECT_TRUE(got);
}

}  // namespace
}  // namespace kovra
