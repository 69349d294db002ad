// Bounded lock-free multi-producer multi-consumer queue of values. All storage is allocated at
// construction; pushing and popping never allocate, never block and take no lock, so the audio
// thread may use both ends. Slots take turns: a slot's turn counter says whether the lap
// that reaches it next writes or reads it, which also works for a capacity of 1.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/concurrency/lock_free_atomics.hpp"

namespace kovra {

template <typename T>
class MpmcQueue {
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_destructible_v<T>,
                "queue elements move without throwing");

 public:
  // capacity 0 is taken as 1.
  explicit MpmcQueue(std::size_t capacity)
      : capacity_(capacity == 0 ? 1 : capacity), slots_(new Slot[capacity_]) {}

  ~MpmcQueue() {
    while (try_pop()) {
    }
  }

  MpmcQueue(const MpmcQueue&) = delete;
  MpmcQueue& operator=(const MpmcQueue&) = delete;

  std::size_t capacity() const { return capacity_; }

  // False when the queue is full (the value is then left untouched in the caller's copy).
  bool try_push(T value) noexcept { return push_impl(value); }

  // Empty when the queue holds nothing.
  std::optional<T> try_pop() noexcept {
    std::uint64_t tail = tail_.load(std::memory_order_acquire);
    for (;;) {
      Slot& slot = slots_[tail % capacity_];
      if (slot.turn.load(std::memory_order_acquire) == 2 * (tail / capacity_) + 1) {
        if (tail_.compare_exchange_strong(tail, tail + 1, std::memory_order_acq_rel)) {
          std::optional<T> out(std::move(*slot.item()));
          slot.item()->~T();
          slot.turn.store(2 * (tail / capacity_) + 2, std::memory_order_release);
          return out;
        }
      } else {
        const std::uint64_t previous = tail;
        tail = tail_.load(std::memory_order_acquire);
        if (tail == previous) return std::nullopt;
      }
    }
  }

  // Pushes even when full by dropping the oldest element. Returns the element it dropped (with
  // other producers racing, more than one may go; the earlier ones are destroyed here).
  std::optional<T> force_push(T value) noexcept {
    std::optional<T> dropped;
    while (!push_impl(value)) {
      if (auto oldest = try_pop()) dropped = std::move(oldest);
    }
    return dropped;
  }

  // A snapshot; exact only while no other thread uses the queue.
  std::size_t size_approx() const noexcept {
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    return head > tail ? static_cast<std::size_t>(head - tail) : 0;
  }

 private:
  struct alignas(64) Slot {
    std::atomic<std::uint64_t> turn{0};
    alignas(T) unsigned char storage[sizeof(T)];
    T* item() { return std::launder(reinterpret_cast<T*>(storage)); }
  };

  // Moves from `value` only on success.
  bool push_impl(T& value) noexcept {
    std::uint64_t head = head_.load(std::memory_order_acquire);
    for (;;) {
      Slot& slot = slots_[head % capacity_];
      if (slot.turn.load(std::memory_order_acquire) == 2 * (head / capacity_)) {
        if (head_.compare_exchange_strong(head, head + 1, std::memory_order_acq_rel)) {
          ::new (static_cast<void*>(slot.storage)) T(std::move(value));
          slot.turn.store(2 * (head / capacity_) + 1, std::memory_order_release);
          return true;
        }
      } else {
        const std::uint64_t previous = head;
        head = head_.load(std::memory_order_acquire);
        if (head == previous) return false;
      }
    }
  }

  const std::size_t capacity_;
  std::unique_ptr<Slot[]> slots_;
  alignas(64) std::atomic<std::uint64_t> head_{0};
  alignas(64) std::atomic<std::uint64_t> tail_{0};
};

}  // namespace kovra
