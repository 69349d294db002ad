/*
 * Keeps one process-wide atomic counter: each FileWriteScope adds one for its lifetime, and
 * wait_for_file_writes polls it every 5 ms until it reads zero or the limit has passed.
 */
#include "platform/files/writes_in_progress.hpp"

#include <atomic>
#include <thread>

namespace kovra {
namespace {

std::atomic<int> writes_in_progress{0};

}  // namespace

FileWriteScope::FileWriteScope() {
  writes_in_progress.fetch_add(1, std::memory_order_acq_rel);
}

// A copy counts as a second write, so each destructor's decrement is matched.
FileWriteScope::FileWriteScope(const FileWriteScope&) : FileWriteScope() {}

FileWriteScope::~FileWriteScope() {
  writes_in_progress.fetch_sub(1, std::memory_order_acq_rel);
}

bool wait_for_file_writes(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (writes_in_progress.load(std::memory_order_acquire) > 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kovra
