/*
 * Runs the process-wide worker pool behind the public functions in tasks.hpp. One leaked
 * PoolRecord holds the bounded task queue, a published wake list of the current workers and a
 * mutex-guarded PoolState. task_pool_acquire and task_pool_release count users under that mutex
 * and start or stop a whole generation of workers. task_pool_submit never takes the mutex: it
 * reads the wake list, queues the task and unparks one worker. Each generation has its own stop
 * flag, so a worker only ever sees the flag of the generation that spawned it.
 */
#include "kovra-core/src/tasks.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/concurrency/lock_free_atomics.hpp"
#include "platform/concurrency/mpmc_queue.hpp"
#include "platform/concurrency/parallelism.hpp"
#include "platform/concurrency/parker.hpp"
#include "platform/concurrency/poison_mutex.hpp"
#include "platform/concurrency/swap_slot.hpp"
#include "platform/concurrency/thread_name.hpp"

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Idle workers look at the queue at least this often even when no wake-up reaches them.
constexpr auto kIdlePark = 1s;

// One worker's wake-up point and its failure mark, shared by the worker thread and the wake list.
struct Worker {
  Parker parker;
  std::atomic<bool> failed{false};  // a task let an exception escape and ended the thread
};

using WakeList = std::vector<std::shared_ptr<Worker>>;
using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct PoolState {
  std::size_t users = 0;
  // Index i here and in `workers` name the same thread; stop_generation relies on this to report
  // failures.
  std::vector<std::thread> join_handles;  // in spawn order, matching `workers`
  WakeList workers;
  StopFlag stop;
  TaskPoolEnvironment environment = default_task_pool_environment();
};

struct PoolRecord {
  MpmcQueue<std::shared_ptr<Task>> queue{kTaskPoolQueueCapacity};
  std::atomic<std::uint64_t> wake_counter{0};
  SwapSlot<const WakeList> wake_list;  // empty slot: no workers
  PoisonMutex<PoolState> state;
};

PoolRecord& pool() {
  // Leaked on purpose: workers of a last generation may outlive static destruction.
  static PoolRecord* const record = new PoolRecord();
  return *record;
}

void write_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void task_pool_worker(PoolRecord* record, StopFlag stop, std::shared_ptr<Worker> self) {
  (void)set_current_thread_name("kovra-task-pool");
  try {
    for (;;) {
      // The queue is checked before the stop flag, so a stopping worker first runs everything
      // still queued.
      if (auto task = record->queue.try_pop()) {
        (*task)->run();
        continue;
      }
      if (stop->load(std::memory_order_acquire)) return;
      (void)self->parker.park_for(kIdlePark);
    }
  } catch (...) {
    // Setting this ends the thread; stop_generation reports it once it has joined the thread.
    self->failed.store(true, std::memory_order_release);
  }
}

std::size_t worker_count_for(const TaskPoolEnvironment& environment) {
  const std::optional<std::size_t> n =
      environment.parallelism ? environment.parallelism() : std::nullopt;
  // A missing or failed query and a parallelism of 1 both give one worker; 8 gives 7 workers,
  // leaving one core free.
  if (!n || *n < 2) return 1;
  return *n - 1;
}

void start_generation(PoolRecord& record, PoolState& state) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  const std::size_t count = worker_count_for(state.environment);
  WakeList workers;
  std::vector<std::thread> handles;
  for (std::size_t i = 0; i < count; ++i) {
    auto worker = std::make_shared<Worker>();
    // The record is captured by reference, which only works because pool() never destroys it.
    auto body = [&record, stop, worker] { task_pool_worker(&record, stop, worker); };
    Result<std::thread> spawned = state.environment.spawn
                                      ? state.environment.spawn(std::move(body))
                                      : Result<std::thread>(Error{"no thread spawner"});
    if (!spawned.ok()) {
      write_stderr("[kovra] task-pool worker spawn failed: " + spawned.error() + "\n");
      // Workers spawned so far are kept; if none could be spawned, the published list is empty and
      // every submit returns false.
      break;
    }
    workers.push_back(std::move(worker));
    handles.push_back(std::move(spawned).value());
  }
  // The list is published before the state is updated, and it only holds workers whose thread
  // actually started.
  record.wake_list.store(std::make_shared<const WakeList>(workers));
  for (std::thread& old : state.join_handles) {
    if (old.joinable()) old.detach();
  }
  state.stop = std::move(stop);
  state.join_handles = std::move(handles);
  state.workers = std::move(workers);
  // This always sets the count to 1, because it only runs for the first user.
  state.users = 1;
}

void stop_generation(PoolRecord& record, PoolState& state) {
  // The flag is set before the wake list is withdrawn, so each worker woken below sees it once the
  // queue is empty.
  if (StopFlag stop = std::exchange(state.stop, nullptr))
    stop->store(true, std::memory_order_release);
  // swap returns only when no submitter still reads the old list.
  std::shared_ptr<const WakeList> previous = record.wake_list.swap(nullptr);
  if (previous) {
    // Unparking every worker saves them the kIdlePark wait before they notice the stop flag.
    for (const auto& worker : *previous) worker->parker.unpark();
  }
  std::vector<std::thread> handles = std::exchange(state.join_handles, {});
  WakeList workers = std::exchange(state.workers, {});
  for (std::size_t i = 0; i < handles.size(); ++i) {
    // join waits until the worker has drained the queue and returned.
    if (handles[i].joinable()) handles[i].join();
    if (i < workers.size() && workers[i]->failed.load(std::memory_order_acquire)) {
      write_stderr("[kovra] task-pool worker panicked during shutdown\n");
    }
  }
}

}  // namespace

TaskPoolEnvironment default_task_pool_environment() {
  TaskPoolEnvironment environment;
  environment.parallelism = [] { return available_parallelism(); };
  environment.spawn = [](std::function<void()> body) -> Result<std::thread> {
    try {
      return std::thread(std::move(body));
    } catch (const std::system_error& e) {
      return Error{e.code().message()};
    }
  };
  return environment;
}

void task_pool_set_environment(TaskPoolEnvironment environment) {
  auto state = pool().state.lock();
  state->environment = std::move(environment);
}

void task_pool_global() {
  (void)pool();
}

// The last copy of a TaskPoolHandle destroys the shared User, and that destruction is what
// releases the registration.
TaskPoolHandle::User::~User() {
  task_pool_release();
}

TaskPoolHandle task_pool_acquire() {
  PoolRecord& record = pool();
  TaskPoolHandle handle;
  // The User is created before the lock is taken, so the handle releases its registration even if
  // starting workers throws.
  handle.user_ = std::make_shared<TaskPoolHandle::User>();
  auto state = record.state.lock();  // a poisoned lock is used all the same
  if (state->users > 0) {
    ++state->users;
  } else {
    start_generation(record, *state);
  }
  return handle;
}

void task_pool_release() {
  PoolRecord& record = pool();
  auto state = record.state.lock();
  const std::size_t users = state->users;
  // Releasing at zero users keeps the count at zero but still runs stop_generation, which is
  // harmless on an idle pool.
  state->users = users > 0 ? users - 1 : 0;
  if (users >= 2) return;
  stop_generation(record, *state);
}

bool task_pool_submit(std::shared_ptr<Task> task) {
  PoolRecord& record = pool();
  auto list = record.wake_list.read();
  // Without workers the task would sit in the queue forever, so it is refused instead.
  if (list.get() == nullptr || list->empty()) return false;
  if (!record.queue.try_push(std::move(task))) return false;
  const std::uint64_t k = record.wake_counter.fetch_add(1, std::memory_order_relaxed);
  (*list)[static_cast<std::size_t>(k % list->size())]->parker.unpark();
  return true;
}

std::size_t task_pool_worker_count() {
  auto list = pool().wake_list.read();
  return list.get() == nullptr ? 0 : list->size();
}

}  // namespace kovra
