// ctest-labels: unit tsan
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>

#include "kovra-core/src/tasks.hpp"
#include "tests/support/task_pool_env.hpp"

namespace kovra {
namespace {

using namespace std::chrono_literals;
using test::fake_task_pool_environment;
using test::wait_for_task_pool_threads;

class FunctionTask final : public Task {
 public:
  explicit FunctionTask(std::function<void()> body) : body_(std::move(body)) {}
  void run() override { body_(); }

 private:
  std::function<void()> body_;
};

std::shared_ptr<Task> task_of(std::function<void()> body) {
  return std::make_shared<FunctionTask>(std::move(body));
}

// Blocks the workers that pick up its tasks until opened.
class Gate {
 public:
  // The task counts itself as entered and then blocks its worker until open() is called.
  std::shared_ptr<Task> task() {
    return task_of([this] {
      entered_.fetch_add(1);
      opened_.wait();
    });
  }
  void wait_entered(int n) const {
    while (entered_.load() < n) std::this_thread::sleep_for(1ms);
  }
  void open() { promise_.set_value(); }

 private:
  std::atomic<int> entered_{0};
  std::promise<void> promise_;
  // Declared after promise_, so promise_ already exists when this member is initialized.
  std::shared_future<void> opened_ = promise_.get_future().share();
};

TEST(TaskPool, WorkerCountFollowsTheProcessorsAndTheLastReleaseJoinsThem) {
  const struct {
    std::optional<std::size_t> cpus;
    std::size_t workers;
  } cases[] = {{1, 1}, {2, 1}, {8, 7}, {std::nullopt, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpus ? std::to_string(*c.cpus) : "query failed");
    task_pool_set_environment(fake_task_pool_environment(c.cpus));
    {
      TaskPoolHandle first = task_pool_acquire();
      TaskPoolHandle copy = first;  // copies share one registration
      EXPECT_EQ(task_pool_worker_count(), c.workers);
      // Copying the handle must not add workers.
      EXPECT_EQ(wait_for_task_pool_threads(c.workers), c.workers);
    }
    EXPECT_EQ(task_pool_worker_count(), 0u);
    EXPECT_EQ(wait_for_task_pool_threads(0), 0u);
    // Once the last handle is gone, submits are refused.
    EXPECT_FALSE(task_pool_submit(task_of([] {})));
  }
}

TEST(TaskPool, SubmitWithoutUsersIsRefusedAndTheTaskNeverRuns) {
  bool ran = false;
  auto task = task_of([&ran] { ran = true; });
  std::weak_ptr<Task> watch = task;
  EXPECT_FALSE(task_pool_submit(std::move(task)));
  // The refused task is dropped at once, not kept until a later acquire.
  EXPECT_TRUE(watch.expired());  // dropped, not kept
  task_pool_release();           // without a matching acquire: no effect
  // A later acquire must not run the task refused earlier.
  TaskPoolHandle handle = task_pool_acquire();
  EXPECT_FALSE(ran);
}

TEST(TaskPool, ThreeAcquiresNeedThreeReleases) {
  task_pool_set_environment(fake_task_pool_environment(4));
  auto a = task_pool_acquire();
  auto b = task_pool_acquire();
  auto c = task_pool_acquire();
  // Three acquires with 4 processors still give 3 workers, not three sets.
  EXPECT_EQ(wait_for_task_pool_threads(3), 3u);
  a = {};
  b = {};
  std::promise<void> ran;
  // The pool still runs after two of the three releases.
  EXPECT_TRUE(task_pool_submit(task_of([&ran] { ran.set_value(); })));
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  c = {};
  EXPECT_EQ(wait_for_task_pool_threads(0), 0u);
  EXPECT_FALSE(task_pool_submit(task_of([] {})));
}

TEST(TaskPool, FullQueueRefusesAndQueuedTasksRunBeforeTheWorkersEnd) {
  // The gate holds the only worker, so the queue fills to exactly kTaskPoolQueueCapacity.
  task_pool_set_environment(fake_task_pool_environment(2));  // one worker
  std::atomic<std::size_t> ran{0};
  {
    Gate gate;  // outlives the workers, which the release below joins
    TaskPoolHandle handle = task_pool_acquire();
    ASSERT_TRUE(task_pool_submit(gate.task()));
    gate.wait_entered(1);
    for (std::size_t i = 0; i < kTaskPoolQueueCapacity; ++i) {
      ASSERT_TRUE(task_pool_submit(task_of([&ran] { ran.fetch_add(1); }))) << i;
    }
    EXPECT_FALSE(task_pool_submit(task_of([&ran] { ran.fetch_add(1); })));
    gate.open();
  }  // the last release waits for the queue to drain
  EXPECT_EQ(ran.load(), kTaskPoolQueueCapacity);
}

TEST(TaskPool, SpawnFailureKeepsTheWorkersSpawnedSoFar) {
  // The limit of 2 lets two of the seven wanted workers start; the failure is reported once, and
  // those two keep serving.
  task_pool_set_environment(fake_task_pool_environment(8, 2));
  testing::internal::CaptureStderr();
  {
    TaskPoolHandle handle = task_pool_acquire();
    EXPECT_EQ(task_pool_worker_count(), 2u);
    std::promise<void> ran;
    EXPECT_TRUE(task_pool_submit(task_of([&ran] { ran.set_value(); })));
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[kovra] task-pool worker spawn failed: Resource temporarily unavailable\n");
}

TEST(TaskPool, NoWorkerSpawnedRefusesEverySubmitUntilALaterAcquireRetries) {
  // The third argument is the error text reported when spawning fails.
  task_pool_set_environment(fake_task_pool_environment(4, 0, "no threads today"));
  testing::internal::CaptureStderr();
  {
    TaskPoolHandle handle = task_pool_acquire();
    EXPECT_EQ(task_pool_worker_count(), 0u);
    EXPECT_FALSE(task_pool_submit(task_of([] {})));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[kovra] task-pool worker spawn failed: no threads today\n");
  // Acquiring again after the pool was released retries spawning, this time with no limit.
  task_pool_set_environment(fake_task_pool_environment(4));
  TaskPoolHandle handle = task_pool_acquire();
  EXPECT_EQ(task_pool_worker_count(), 3u);
}

TEST(TaskPool, ATaskThatThrowsEndsItsWorkerAndIsReportedAtShutdown) {
  task_pool_set_environment(fake_task_pool_environment(3));  // two workers
  testing::internal::CaptureStderr();
  {
    TaskPoolHandle handle = task_pool_acquire();
    ASSERT_TRUE(task_pool_submit(task_of([] { throw std::runtime_error("job failed"); })));
    // The throwing task ends its worker, which leaves one thread.
    ASSERT_EQ(wait_for_task_pool_threads(1), 1u);
    // The other worker keeps serving the queue, whichever worker the wake-up reaches.
    for (int i = 0; i < 4; ++i) {
      std::promise<void> ran;
      EXPECT_TRUE(task_pool_submit(task_of([&ran] { ran.set_value(); })));
      EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[kovra] task-pool worker panicked during shutdown\n");
}

TEST(TaskPool, ManyThreadsSubmitWhileWorkersRun) {
  task_pool_set_environment(fake_task_pool_environment(5));
  std::atomic<int> ran{0};
  std::atomic<int> accepted{0};
  {
    TaskPoolHandle handle = task_pool_acquire();
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
      submitters.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          // Some submits may be refused when the queue is full; only accepted ones are counted.
          if (task_pool_submit(task_of([&ran] { ran.fetch_add(1); }))) accepted.fetch_add(1);
        }
      });
    }
    for (auto& s : submitters) s.join();
  }
  // Every accepted task ran before the last release returned.
  EXPECT_EQ(ran.load(), accepted.load());
  EXPECT_GT(accepted.load(), 0);
}

}  // namespace
}  // namespace kovra
