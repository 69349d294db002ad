#include "tests/support/alloc_trap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kovra::test {
namespace {

void* volatile sink = nullptr;

TEST(AllocTrapDeathTest, AbortsOnOperatorNewInsideScope) {
  EXPECT_DEATH(
      {
        AllocTrapScope scope;
        sink = new int(1);
      },
      "alloc trap");
}

TEST(AllocTrapDeathTest, AbortsOnContainerGrowthInsideScope) {
  EXPECT_DEATH(
      {
        std::vector<int> v;
        AllocTrapScope scope;
        v.push_back(1);
        sink = v.data();
      },
      "alloc trap");
}

// Only glibc lets a program replace malloc (the sanitizers take it for themselves, and Windows'
// C library is not replaceable): there the trap watches operator new alone.
#if !defined(KOVRA_ASAN) && !defined(KOVRA_TSAN) && defined(__GLIBC__)
TEST(AllocTrapDeathTest, AbortsOnMallocInsideScope) {
  EXPECT_DEATH(
      {
        AllocTrapScope scope;
        sink = std::malloc(16);
      },
      "alloc trap");
}
#endif

TEST(AllocTrap, AllowsAllocationOutsideAScopeAndInsideAPause) {
  auto before = std::make_unique<int>(1);
  {
    AllocTrapScope scope;
    EXPECT_TRUE(alloc_trap_armed());
    {
      AllocTrapPause pause;
      EXPECT_FALSE(alloc_trap_armed());
      auto inside = std::make_unique<int>(2);
      EXPECT_EQ(*inside, 2);
    }
    EXPECT_TRUE(alloc_trap_armed());
    std::vector<int> reserved;
    {
      AllocTrapPause pause;
      reserved.reserve(8);
    }
    reserved.push_back(1);  // within capacity: no allocation
  }
  EXPECT_FALSE(alloc_trap_armed());
  auto after = std::make_unique<int>(3);
  EXPECT_EQ(*before + *after, 4);
}

}  // namespace
}  // namespace kovra::test
