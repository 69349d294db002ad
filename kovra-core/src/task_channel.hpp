// Task channels: per job type, requests from any thread (the audio thread included) become runs
// of one job function on the task pool. Posting is lock-free and allocation-free. A channel
// keeps only the newest waiting request (a new post displaces and drops the older one), keeps
// at most one pool task on its way, and a serial channel never runs its job on two workers at
// once. Requests posted to its second queue (post_queued) are never displaced; a drain runs them
// after the newest one.
//
// The plug-in keeps its channels as shared TaskChannelHandle<Request> objects in a
// TaskChannelList; find_task_channel<Request> picks one out by its request type.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "kovra-core/src/buffer.hpp"
#include "kovra-core/src/tasks.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"
#include "platform/concurrency/mpmc_queue.hpp"

namespace kovra {

// The channel side that closing a job scope needs (see close_job_scope).
class TaskChannelBase : public ErasedTaskChannel {
 public:
  // A request left waiting with no pool task on its way would only run after a later post.
  // Schedules it once more, or drops it (releasing its token) when the pool refuses.
  virtual void settle_waiting_request() = 0;
};

// Requests that post_queued keeps waiting at most.
inline constexpr std::size_t kQueuedCapacity = 256;

// The channel's shared state; it is itself the task the pool runs.
template <typename Request>
class TaskChannel final : public Task {
  static_assert(std::is_nothrow_move_constructible_v<Request>);

 public:
  using Handler = std::function<void(Request)>;

  TaskChannel(Handler handler, bool serial) : handler_(std::move(handler)), serial_(serial) {}

  // The pool's entry: drains; a serial channel lets one worker at a time do so and repeats
  // while posts arrived during its drain.
  void run() override {
    if (!serial_) {
      drain();
      return;
    }
    for (;;) {
      if (running_.exchange(true, std::memory_order_seq_cst)) return;
      drain();
      // Sequentially consistent store and load: a post that found `scheduled_` set during
      // the drain is seen here, so its request is not left behind.
      running_.store(false, std::memory_order_seq_cst);
      if (!scheduled_.load(std::memory_order_seq_cst)) return;
    }
  }

  // The posting algorithm. `self` is this channel, handed to the pool as the task.
  static void post(const std::shared_ptr<TaskChannel>& self, Request request) {
    // The displaced request (if any) is dropped here, releasing its token.
    (void)self->latest_.force_push(std::move(request));
    // The seq_cst exchange inside schedule orders the push before it: a drain whose exchange
    // of `scheduled_` reads this post's `true` also sees the request.
    self->schedule(self);
  }

  // Queues a request that no later post displaces; it runs after the newest one. False (and the
  // request dropped) when kQueuedCapacity requests already wait.
  static bool post_queued(const std::shared_ptr<TaskChannel>& self, Request request) {
    if (!self->queued_.try_push(std::move(request))) return false;
    self->schedule(self);
    return true;
  }

  static void settle(const std::shared_ptr<TaskChannel>& self) {
    if (self->scheduled_.load(std::memory_order_seq_cst)) return;
    if (self->latest_.size_approx() == 0 && self->queued_.size_approx() == 0) return;
    if (self->schedule(self)) return;
    // The pool refuses (no workers, or full): nothing will ever run these requests.
    while (self->latest_.try_pop()) {
    }
    while (self->queued_.try_pop()) {
    }
  }

  bool scheduled() const { return scheduled_.load(std::memory_order_acquire); }

 private:
  // True when a pool task is on its way (already, or submitted now).
  bool schedule(const std::shared_ptr<TaskChannel>& self) {
    if (scheduled_.exchange(true, std::memory_order_seq_cst)) return true;
    if (task_pool_submit(self)) return true;
    // The request stays in `latest_`; the next post replaces it and tries again.
    scheduled_.store(false, std::memory_order_seq_cst);
    return false;
  }

  void drain() {
    scheduled_.exchange(false, std::memory_order_seq_cst);
    if (auto request = latest_.try_pop()) handle(std::move(*request));
    while (auto request = queued_.try_pop()) handle(std::move(*request));
  }

  void handle(Request request) noexcept {
    try {
      handler_(std::move(request));
    } catch (...) {
      // The request is abandoned (its token released as it is dropped); the channel goes on.
    }
  }

  MpmcQueue<Request> latest_{1};
  MpmcQueue<Request> queued_{kQueuedCapacity};
  Handler handler_;
  std::atomic<bool> scheduled_{false};
  std::atomic<bool> running_{false};
  const bool serial_;
};

// What a channel's user holds: the channel and its registration with the task pool.
template <typename Request>
class TaskChannelHandle final : public TaskChannelBase {
 public:
  using Handler = typename TaskChannel<Request>::Handler;

  // Builds the channel and acquires the task pool for it (which may start the workers).
  static std::shared_ptr<TaskChannelHandle> create(Handler handler, bool serial) {
    return std::shared_ptr<TaskChannelHandle>(new TaskChannelHandle(
        std::make_shared<TaskChannel<Request>>(std::move(handler), serial), task_pool_acquire()));
  }

  // Lock-free and allocation-free; the caller learns nothing about the outcome.
  void post(Request request) { TaskChannel<Request>::post(channel_, std::move(request)); }
  // A request that is never displaced (see TaskChannel::post_queued).
  bool post_queued(Request request) {
    return TaskChannel<Request>::post_queued(channel_, std::move(request));
  }

  void settle_waiting_request() override { TaskChannel<Request>::settle(channel_); }

  const TaskChannel<Request>& channel() const { return *channel_; }

 private:
  TaskChannelHandle(std::shared_ptr<TaskChannel<Request>> channel, TaskPoolHandle pool)
      : pool_(std::move(pool)), channel_(std::move(channel)) {}

  TaskPoolHandle pool_;
  std::shared_ptr<TaskChannel<Request>> channel_;
};

// The first channel in the list that carries `Request`, or null (also for a null list).
// Allocation-free and lock-free: the audio thread looks its channels up this way.
template <typename Request>
TaskChannelHandle<Request>* find_task_channel(const TaskChannelList* channels) {
  if (channels == nullptr) return nullptr;
  for (const auto& handle : *channels) {
    if (auto* found = dynamic_cast<TaskChannelHandle<Request>*>(handle.get())) return found;
  }
  return nullptr;
}

}  // namespace kovra
