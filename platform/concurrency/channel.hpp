// An unbounded channel for commands between ordinary threads (never the audio thread: sending
// takes a lock and may allocate). Any number of senders, one receiver. When the last sender is
// gone the channel is closed: the receiver gets what is still queued and then "closed", which
// is how a worker learns that its owner has let it go. When the receiver is gone, sending fails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kovra {

namespace channel_detail {

template <typename T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace channel_detail

enum class ChannelRecvStatus { Value, Timeout, Closed };

template <typename T>
struct ChannelRecv {
  ChannelRecvStatus status = ChannelRecvStatus::Closed;
  std::optional<T> value;  // set exactly when status is Value
};

template <typename T>
class WeakChannelSender;

template <typename T>
class ChannelSender {
 public:
  ChannelSender() = default;  // a sender of no channel; sending fails
  explicit ChannelSender(std::shared_ptr<channel_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  ChannelSender(const ChannelSender& other) : shared_(other.shared_) {
    if (shared_ != nullptr) {
      const std::lock_guard lock(shared_->mutex);
      ++shared_->senders;
    }
  }
  ChannelSender(ChannelSender&& other) noexcept : shared_(std::move(other.shared_)) {}
  ChannelSender& operator=(ChannelSender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~ChannelSender() { reset(); }

  // False when the receiver is gone (the value is dropped) or this sender was reset.
  bool send(T value) {
    if (shared_ == nullptr) return false;
    {
      const std::lock_guard lock(shared_->mutex);
      if (!shared_->receiver_alive) return false;
      shared_->items.push_back(std::move(value));
    }
    shared_->ready.notify_one();
    return true;
  }

  // A sender that does not keep the channel open (see WeakChannelSender).
  WeakChannelSender<T> weak() const { return WeakChannelSender<T>(shared_); }

  // Lets go of the channel now; the last sender to do so closes it.
  void reset() {
    if (shared_ == nullptr) return;
    bool closed = false;
    {
      const std::lock_guard lock(shared_->mutex);
      closed = --shared_->senders == 0;
    }
    if (closed) shared_->ready.notify_all();
    shared_.reset();
  }

 private:
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// Sends into a channel without counting as one of its senders, so the channel still closes when
// the last ordinary sender goes. For notices from something the receiver itself owns (a stream
// that reports its failure to the worker that holds it), which must not keep the worker alive.
template <typename T>
class WeakChannelSender {
 public:
  WeakChannelSender() = default;  // sends nowhere
  explicit WeakChannelSender(const std::shared_ptr<channel_detail::Shared<T>>& shared)
      : shared_(shared) {}

  // False when the channel is closed, its receiver is gone, or this sender sends nowhere.
  bool send(T value) {
    const std::shared_ptr<channel_detail::Shared<T>> shared = shared_.lock();
    if (shared == nullptr) return false;
    {
      const std::lock_guard lock(shared->mutex);
      if (!shared->receiver_alive || shared->senders == 0) return false;
      shared->items.push_back(std::move(value));
    }
    shared->ready.notify_one();
    return true;
  }

 private:
  std::weak_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
class ChannelReceiver {
 public:
  ChannelReceiver() = default;  // a receiver of no channel: always closed
  explicit ChannelReceiver(std::shared_ptr<channel_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  ChannelReceiver(ChannelReceiver&& other) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    ChannelReceiver gone(std::move(*this));
    shared_ = std::move(other.shared_);
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() {
    if (shared_ == nullptr) return;
    const std::lock_guard lock(shared_->mutex);
    shared_->receiver_alive = false;
    shared_->items.clear();
  }

  // Waits at most `timeout` for an item. Queued items come before "closed".
  template <typename Rep, typename Period>
  ChannelRecv<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    if (shared_ == nullptr) return {};
    std::unique_lock lock(shared_->mutex);
    const bool woken = shared_->ready.wait_for(
        lock, timeout, [&] { return !shared_->items.empty() || shared_->senders == 0; });
    if (!woken) return {ChannelRecvStatus::Timeout, std::nullopt};
    return take(lock);
  }

  // Waits without a time limit; nullopt once the channel is closed and empty.
  std::optional<T> recv() {
    if (shared_ == nullptr) return std::nullopt;
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait(lock, [&] { return !shared_->items.empty() || shared_->senders == 0; });
    return std::move(take(lock).value);
  }

 private:
  ChannelRecv<T> take(std::unique_lock<std::mutex>&) {
    if (shared_->items.empty()) return {ChannelRecvStatus::Closed, std::nullopt};
    ChannelRecv<T> out{ChannelRecvStatus::Value, std::move(shared_->items.front())};
    shared_->items.pop_front();
    return out;
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {ChannelSender<T>(shared), ChannelReceiver<T>(shared)};
}

}  // namespace kovra
