// Liveness waits for tests: poll a condition until it holds or a generous limit passes. The
// limit only keeps a broken build from hanging; tests never assert on how long a wait took.
#pragma once

#include <chrono>
#include <thread>

namespace kovra::test {

template <typename Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kovra::test
