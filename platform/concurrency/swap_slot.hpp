// SwapSlot<T>: an optionally empty shared pointer that one side swaps and the other reads,
// where the reader may be the audio thread. std::atomic<std::shared_ptr> takes a lock in
// libstdc++, so readers here never touch a reference count unless they ask to:
//
//   Reading (any thread, audio thread included; lock-free, never allocates, never frees):
//     if (auto r = slot.read(); r.get() != nullptr) { use(*r); keep = r.adopt(); }
//   The pointer stays valid while the ReadGuard lives. adopt() copies the shared pointer
//   (one atomic increment) for a reader that wants to keep the object; such a reader must
//   then hand its reference to a non-audio thread to drop (for example via a RetireQueue).
//
//   Writing (never the audio thread; writers take turns on a mutex):
//     std::shared_ptr<T> old = slot.swap(std::move(next));
//   swap publishes the new value, then waits for a grace period: every ReadGuard that might
//   still see the old value has ended. Only then is the old pointer handed back, so dropping
//   it frees nothing a reader uses. Never swap while holding a ReadGuard of the same slot.
//
// Grace periods: readers register in one of two counters chosen by an epoch parity; a writer
// flips the epoch after publishing and waits for the previous parity's counter to drain.
// Readers that register while a writer flips see the new value, so the wait always ends.
// The two value cells alternate, so swapping allocates nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/concurrency/lock_free_atomics.hpp"

namespace kovra {

template <typename T>
class SwapSlot {
 public:
  class ReadGuard {
   public:
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ~ReadGuard() { slot_.readers_[parity_].fetch_sub(1, std::memory_order_release); }

    T* get() const { return cell_->get(); }
    T& operator*() const { return **cell_; }
    T* operator->() const { return cell_->get(); }
    explicit operator bool() const { return get() != nullptr; }

    // A counted reference to the object read (empty for an empty slot). No allocation.
    std::shared_ptr<T> adopt() const { return *cell_; }

   private:
    friend class SwapSlot;
    explicit ReadGuard(const SwapSlot& slot) : slot_(slot) {
      for (;;) {
        const std::uint64_t epoch = slot.epoch_.load(std::memory_order_seq_cst);
        parity_ = static_cast<unsigned>(epoch & 1U);
        slot.readers_[parity_].fetch_add(1, std::memory_order_seq_cst);
        // A writer flipped in between: it may not wait for this counter, so register again.
        if (slot.epoch_.load(std::memory_order_seq_cst) == epoch) break;
        slot.readers_[parity_].fetch_sub(1, std::memory_order_release);
      }
      cell_ = slot.current_.load(std::memory_order_seq_cst);
    }

    const SwapSlot& slot_;
    unsigned parity_ = 0;
    const std::shared_ptr<T>* cell_ = nullptr;
  };

  SwapSlot() = default;
  explicit SwapSlot(std::shared_ptr<T> value) { cells_[0] = std::move(value); }
  SwapSlot(const SwapSlot&) = delete;
  SwapSlot& operator=(const SwapSlot&) = delete;

  ReadGuard read() const { return ReadGuard(*this); }

  // A counted reference to the current value, for threads that may hold references.
  std::shared_ptr<T> load() const { return read().adopt(); }

  // Number of swaps so far: one load, no registration. A reader that saw the same number before
  // its last read() has nothing new to read; once it sees a new number, a read() returns at
  // least the value of that swap.
  std::uint64_t version() const { return epoch_.load(std::memory_order_acquire); }

  // Publishes `next` and returns the previous value once no reader can still see it.
  std::shared_ptr<T> swap(std::shared_ptr<T> next) {
    std::lock_guard<std::mutex> lock(writer_);
    return publish(std::move(next));
  }

  // swap, but only while the slot still holds `expected` (compared by address, nullptr for an
  // empty slot): a writer that built its value from what it read does not overwrite a newer one.
  // On a mismatch nothing changes and `next` is handed back. Returns whether it swapped and the
  // previous value (or `next`).
  std::pair<bool, std::shared_ptr<T>> swap_if(const T* expected, std::shared_ptr<T> next) {
    std::lock_guard<std::mutex> lock(writer_);
    const bool matches = current_.load(std::memory_order_relaxed)->get() == expected;
    if (!matches) return {false, std::move(next)};
    return {true, publish(std::move(next))};
  }

  // swap, dropping the previous value on the calling thread.
  void store(std::shared_ptr<T> next) { swap(std::move(next)); }
  std::shared_ptr<T> take() { return swap(nullptr); }

 private:
  // The body of a swap; the caller holds writer_.
  std::shared_ptr<T> publish(std::shared_ptr<T> next) {
    std::shared_ptr<T>* old_cell = current_.load(std::memory_order_relaxed);
    std::shared_ptr<T>* new_cell = old_cell == &cells_[0] ? &cells_[1] : &cells_[0];
    // The spare cell is empty: the previous swap moved its value out after its grace period.
    *new_cell = std::move(next);
    current_.store(new_cell, std::memory_order_seq_cst);
    wait_for_readers();
    return std::move(*old_cell);
  }

  void wait_for_readers() {
    const std::uint64_t epoch = epoch_.fetch_add(1, std::memory_order_seq_cst);
    std::atomic<std::uint32_t>& previous = readers_[epoch & 1U];
    // Readers hold a guard for microseconds (one audio block at most): spin briefly, then back
    // off to sleeping so a descheduled reader costs no CPU.
    for (unsigned round = 0; previous.load(std::memory_order_seq_cst) != 0; ++round) {
      if (round < 64) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
  }

  static_assert(kAlwaysLockFree<std::shared_ptr<T>*>, "the audio thread reads");

  std::mutex writer_;
  std::shared_ptr<T> cells_[2];
  std::atomic<std::shared_ptr<T>*> current_{&cells_[0]};
  std::atomic<std::uint64_t> epoch_{0};
  mutable std::atomic<std::uint32_t> readers_[2] = {0, 0};
};

}  // namespace kovra
