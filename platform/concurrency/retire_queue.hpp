// RetireQueue<T>: unbounded lock-free queue for objects the audio thread must not destroy
// (replaced rings, clips). Any thread pushes; a background job pops and drops them.
//
// Storage is a chain of fixed-size segments. A push claims a cell with one atomic increment and
// allocates only when it is the one that fills the chain (a new segment). Pops never block and
// never wait for a producer: a cell whose producer is still writing reads as empty for now.
// Poppers take turns through a flag, so a try_pop racing another pop returns empty instead of
// waiting; the other popper takes the items.
//
// A used-up segment may still be touched by a producer that read it just before the chain moved
// on, so popped segments are freed only once no push is in flight.
#pragma once

#include <atomic>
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
class RetireQueue {
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_destructible_v<T>,
                "queue elements move without throwing");

 public:
  static constexpr std::size_t kDefaultSegmentCapacity = 64;

  explicit RetireQueue(std::size_t segment_capacity = kDefaultSegmentCapacity)
      : segment_capacity_(segment_capacity == 0 ? 1 : segment_capacity) {
    Segment* first = new Segment(segment_capacity_);
    head_ = first;
    tail_.store(first, std::memory_order_relaxed);
  }

  ~RetireQueue() {
    while (try_pop()) {
    }
    free_list(retired_);
    for (Segment* s = head_; s != nullptr;) {
      Segment* next = s->next.load(std::memory_order_relaxed);
      delete s;
      s = next;
    }
  }

  RetireQueue(const RetireQueue&) = delete;
  RetireQueue& operator=(const RetireQueue&) = delete;

  // Never fails; allocates only when the current segment is full (throws std::bad_alloc then).
  void push(T value) {
    PushInFlight in_flight(pushers_);
    Segment* segment = tail_.load(std::memory_order_seq_cst);
    for (;;) {
      const std::size_t index = segment->claimed.fetch_add(1, std::memory_order_relaxed);
      if (index < segment_capacity_) {
        Cell& cell = segment->cells[index];
        ::new (static_cast<void*>(cell.storage)) T(std::move(value));
        cell.ready.store(true, std::memory_order_release);
        break;
      }
      segment = next_segment(segment);
    }
  }

  // Empty when nothing is ready, or while another thread is popping.
  std::optional<T> try_pop() noexcept {
    if (popping_.exchange(true, std::memory_order_acquire)) return std::nullopt;
    std::optional<T> out;
    for (;;) {
      if (popped_ < segment_capacity_) {
        Cell& cell = head_->cells[popped_];
        if (cell.ready.load(std::memory_order_acquire)) {
          out.emplace(std::move(*cell.item()));
          cell.item()->~T();
          ++popped_;
        }
        break;
      }
      Segment* next = head_->next.load(std::memory_order_acquire);
      if (next == nullptr) break;
      head_->retired_next = retired_;
      retired_ = head_;
      head_ = next;
      popped_ = 0;
    }
    free_retired_segments();
    popping_.store(false, std::memory_order_release);
    return out;
  }

 private:
  struct Cell {
    std::atomic<bool> ready{false};
    alignas(T) unsigned char storage[sizeof(T)];
    T* item() { return std::launder(reinterpret_cast<T*>(storage)); }
  };

  struct Segment {
    explicit Segment(std::size_t capacity) : cells(new Cell[capacity]) {}
    ~Segment() { delete[] cells; }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    std::atomic<std::size_t> claimed{0};
    std::atomic<Segment*> next{nullptr};
    Segment* retired_next = nullptr;  // popper-only list of segments awaiting their free
    Cell* cells;
  };
  static_assert(kAlwaysLockFree<Segment*>, "the audio thread pushes");

  struct PushInFlight {
    explicit PushInFlight(std::atomic<std::uint32_t>& count) : count_(count) {
      count_.fetch_add(1, std::memory_order_seq_cst);
    }
    ~PushInFlight() { count_.fetch_sub(1, std::memory_order_release); }
    PushInFlight(const PushInFlight&) = delete;
    PushInFlight& operator=(const PushInFlight&) = delete;
    std::atomic<std::uint32_t>& count_;
  };

  // The segment after a full one, linking a new one when nobody has yet.
  Segment* next_segment(Segment* full) {
    Segment* next = full->next.load(std::memory_order_acquire);
    if (next == nullptr) {
      auto fresh = std::make_unique<Segment>(segment_capacity_);
      if (full->next.compare_exchange_strong(next, fresh.get(), std::memory_order_acq_rel)) {
        next = fresh.release();
      }
    }
    Segment* expected = full;
    tail_.compare_exchange_strong(expected, next, std::memory_order_seq_cst);
    return next;
  }

  // Popper only. A producer that could still hold a retired segment loaded it before the tail
  // moved past it and has been counted in pushers_ since before that load.
  void free_retired_segments() noexcept {
    if (retired_ == nullptr) return;
    Segment* tail = tail_.load(std::memory_order_seq_cst);
    for (Segment* s = retired_; s != nullptr; s = s->retired_next) {
      if (s == tail) return;
    }
    if (pushers_.load(std::memory_order_seq_cst) != 0) return;
    free_list(retired_);
    retired_ = nullptr;
  }

  static void free_list(Segment* list) noexcept {
    while (list != nullptr) {
      Segment* next = list->retired_next;
      delete list;
      list = next;
    }
  }

  const std::size_t segment_capacity_;
  alignas(64) std::atomic<Segment*> tail_{nullptr};
  alignas(64) std::atomic<std::uint32_t> pushers_{0};
  alignas(64) std::atomic<bool> popping_{false};
  Segment* head_ = nullptr;  // popper-only, like the two fields below
  std::size_t popped_ = 0;
  Segment* retired_ = nullptr;
};

}  // namespace kovra
