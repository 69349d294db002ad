#include "platform/compute/fp_env.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

// Through a volatile so the compiler cannot fold the division at build time.
float halve(float x) {
  volatile float v = x;
  return v / 2.0f;
}

TEST(DenormalGuard, FlushesDenormalsInsideAndRestoresOutside) {
  const float tiny = std::numeric_limits<float>::min();  // smallest normal
  EXPECT_GT(halve(tiny), 0.0f);
  {
    DenormalGuard guard;
#if defined(__x86_64__) || defined(__SSE__)
    EXPECT_EQ(halve(tiny), 0.0f);
#endif
    { DenormalGuard nested; }
#if defined(__x86_64__) || defined(__SSE__)
    EXPECT_EQ(halve(tiny), 0.0f);
#endif
  }
  EXPECT_GT(halve(tiny), 0.0f);
}

}  // namespace
}  // namespace kovra
