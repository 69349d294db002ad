// The task pool: one process-wide set of worker threads ("kovra-task-pool") that runs short
// background jobs for every plug-in instance. It exists while someone holds a TaskPoolHandle:
// the first acquire starts max(1, available parallelism - 1) workers, the last release stops
// and joins them. Submitting takes no lock and allocates nothing, so the audio thread submits.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/result.hpp"

namespace kovra {

// A unit of work the pool runs on a worker. The pool holds one reference per queued entry and
// drops it after run returns. run must not let exceptions escape: one that does ends the
// worker thread (reported when the pool stops).
class Task {
 public:
  virtual ~Task() = default;
  virtual void run() = 0;
};

// Shared handle of one pool user. Copies share one registration; dropping the last copy
// releases it (task_pool_release).
class TaskPoolHandle {
 public:
  TaskPoolHandle() = default;  // holds no registration
  bool valid() const { return user_ != nullptr; }

 private:
  friend TaskPoolHandle task_pool_acquire();
  struct User {
    User() = default;
    ~User();
    User(const User&) = delete;
    User& operator=(const User&) = delete;
  };
  std::shared_ptr<User> user_;
};

// What the pool asks of the system when it starts a generation of workers. Replaceable so tests
// (and embedders) can pretend another processor count or make spawning fail.
struct TaskPoolEnvironment {
  // Available parallelism; empty when the query failed (the pool then runs one worker).
  std::function<std::optional<std::size_t>()> parallelism;
  // Starts a thread running `body`, or says why it could not (the system's error text).
  std::function<Result<std::thread>(std::function<void()> body)> spawn;
};

// The system's parallelism and std::thread.
TaskPoolEnvironment default_task_pool_environment();
// Takes effect at the next start of workers (the first acquire after the pool is idle).
void task_pool_set_environment(TaskPoolEnvironment environment);

// Creates the process-wide pool record on first use (it is never destroyed). Call it once
// before the audio thread may submit, so that the audio thread never creates it.
void task_pool_global();

// Registers one user; the first user starts the workers.
TaskPoolHandle task_pool_acquire();
// Unregisters one user (never below zero); the last one stops the workers, lets them finish
// every queued task and joins them. Called by the last drop of a TaskPoolHandle.
void task_pool_release();

// Queues the task and wakes one worker in turn. False when there are no workers or 4096 tasks
// are waiting: the task is then dropped, not run. Lock-free and allocation-free.
bool task_pool_submit(std::shared_ptr<Task> task);

// Workers of the current generation (0 while the pool is idle or none could be spawned).
std::size_t task_pool_worker_count();

inline constexpr std::size_t kTaskPoolQueueCapacity = 4096;

}  // namespace kovra
