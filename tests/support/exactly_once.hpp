// Stress harness for queues: producers push the numbers 0..items-1 (each producer a stride of
// them), consumers pop until all arrived, and the result counts the numbers that did not
// arrive exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace kovra::test {

// push(std::uint32_t) must eventually succeed (it retries itself); pop() returns
// std::optional<std::uint32_t>.
template <typename Push, typename Pop>
std::uint32_t count_items_not_delivered_once(int producers, int consumers, std::uint32_t items,
                                             Push push, Pop pop) {
  std::vector<std::atomic<std::uint8_t>> seen(items);
  std::atomic<std::uint32_t> delivered{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      for (auto i = static_cast<std::uint32_t>(p); i < items;
           i += static_cast<std::uint32_t>(producers)) {
        push(i);
      }
    });
  }
  for (int c = 0; c < consumers; ++c) {
    threads.emplace_back([&] {
      while (delivered.load(std::memory_order_relaxed) < items) {
        if (std::optional<std::uint32_t> item = pop()) {
          seen[*item].fetch_add(1, std::memory_order_relaxed);
          delivered.fetch_add(1, std::memory_order_relaxed);
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  std::uint32_t wrong = 0;
  for (auto& s : seen) wrong += s.load() != 1 ? 1U : 0U;
  return wrong;
}

}  // namespace kovra::test
