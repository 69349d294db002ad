// The system's wait on a 32-bit word that Parker sleeps on: a futex on Linux, WaitOnAddress on
// Windows. Unlike WordWaiter it wakes one sleeper and takes the signed word Parker keeps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kovra {

// Sleeps while the word equals `expected`, at most `timeout` (none: without limit). Spurious
// returns are fine: callers recheck the state.
void futex_wait(std::atomic<std::int32_t>& state, std::int32_t expected,
                const std::chrono::nanoseconds* timeout);

void futex_wake_one(std::atomic<std::int32_t>& state);

}  // namespace kovra
