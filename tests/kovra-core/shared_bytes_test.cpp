// ctest-labels: unit asan
#include "kovra-core/src/shared_bytes.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Each capacity, zero included, must give an empty buffer whose capacity is at least the one asked
// for, with a zero counter and a cleared flag.
TEST(SharedBytes, StartsEmptyWithTheAskedCapacity) {
  for (std::size_t capacity : {0u, 1u, 256u}) {
    const std::shared_ptr<SharedBytes> record = shared_bytes_new(capacity);
    auto bytes = record->bytes.lock();
    EXPECT_FALSE(bytes.poisoned());
    EXPECT_TRUE(bytes->empty());
    EXPECT_GE(bytes->capacity(), capacity);
    EXPECT_EQ(*record->counter.lock(), 0u);
    EXPECT_FALSE(record->flag.load());
  }
}

}  // namespace
}  // namespace kovra
