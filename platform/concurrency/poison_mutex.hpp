// A mutex-guarded cell that remembers when a holder left by an exception. Data a failed holder
// was changing may be half-updated, so later holders are told ("poisoned") and decide for
// themselves: the audio callback treats a poisoned plug-in lock as unusable and outputs
// silence, most other users carry on with the value.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/concurrency/lock_free_atomics.hpp"

namespace kovra {

template <typename T>
class PoisonMutex {
 public:
  // Holds the lock for its lifetime. poisoned() tells whether the cell was poisoned when the
  // lock was taken; leaving the guard's scope by an exception poisons the cell.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          poisoned_(other.poisoned_),
          exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    bool poisoned() const { return poisoned_; }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

    // Releases the lock before the end of the scope (the guard is empty afterwards).
    void unlock() { release(); }

   private:
    friend class PoisonMutex;
    Guard(PoisonMutex* owner, bool poisoned)
        : owner_(owner), poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}

    void release() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_) {
        owner_->poisoned_.store(true, std::memory_order_relaxed);
      }
      owner_->mutex_.unlock();
      owner_ = nullptr;
    }

    PoisonMutex* owner_;
    bool poisoned_;
    int exceptions_;
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Waits for the lock. The guard reports whether the cell is poisoned.
  Guard lock() {
    mutex_.lock();
    return Guard(this, poisoned_.load(std::memory_order_relaxed));
  }

  // Never waits: empty when another thread holds the lock. Safe on the audio thread.
  std::optional<Guard> try_lock() {
    if (!mutex_.try_lock()) return std::nullopt;
    return Guard(this, poisoned_.load(std::memory_order_relaxed));
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_relaxed); }
  // For a holder that has repaired the value.
  void clear_poison() { poisoned_.store(false, std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace kovra
