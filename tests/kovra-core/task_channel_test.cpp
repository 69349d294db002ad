// ctest-labels: unit tsan
#include "kovra-core/src/task_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kovra-core/src/job_scope.hpp"
#include "tests/support/alloc_trap.hpp"
#include "tests/support/task_pool_env.hpp"

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Holding a JobToken keeps the scope's pending() count raised until the request is dropped or
// handled.
struct Request {
  JobToken token;
  int value = 0;
};

// A second request type, so that lookup by type has something to tell apart.
struct OtherRequest {
  JobToken token;
};

// Each call raises scope->pending() by one for as long as the returned request lives.
Request request_in(const std::shared_ptr<JobScope>& scope, int value) {
  auto token = job_token_take(scope);
  EXPECT_TRUE(token.has_value());
  return Request{std::move(*token), value};
}

// Polls every millisecond and fails the assertion once 10 seconds have passed.
void wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out";
    std::this_thread::sleep_for(1ms);
  }
}

// Records the values a channel's handler saw; the first run can be held until released.
struct Recorder {
  std::mutex mutex;
  std::vector<int> seen;
  std::promise<void> release_first;
  // A shared_future, so the handler can wait on it without taking the promise's only future.
  std::shared_future<void> first_released = release_first.get_future().share();
  std::atomic<bool> hold_first{false};
  std::atomic<int> entered{0};

  TaskChannelHandle<Request>::Handler handler() {
    return [this](Request request) {
      // Only the very first run blocks, and only when hold_first is set, which keeps the job busy
      // while the test posts.
      if (entered.fetch_add(1) == 0 && hold_first.load()) first_released.wait();
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(request.value);
    };
  }
  std::vector<int> values() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
};

TEST(TaskChannel, PostsWhileTheJobIsBusyRunItOnceMoreWithTheNewestRequest) {
  task_pool_set_environment(test::fake_task_pool_environment(8));
  Recorder recorder;
  recorder.hold_first = true;
  auto scope = std::make_shared<JobScope>();
  {
    auto channel = TaskChannelHandle<Request>::create(recorder.handler(), true);
    channel->post(request_in(scope, 0));
    wait_until([&] { return recorder.entered.load() == 1; });
    // Each of these ten posts displaces the one waiting before it.
    for (int i = 1; i <= 10; ++i) channel->post(request_in(scope, i));
    // Nine displaced requests gave their tokens back; the held one and the tenth remain.
    EXPECT_EQ(scope->pending(), 2u);
    // After release the channel runs once more, with request 10.
    recorder.release_first.set_value();
    wait_until([&] { return scope->pending() == 0; });
  }
  EXPECT_EQ(recorder.values(), (std::vector<int>{0, 10}));
  EXPECT_EQ(recorder.entered.load(), 2);
}

// Requests posted to the second queue are never displaced: each one runs once, in the order they
// were queued, after the newest ordinary request a drain took; a full queue refuses (and drops)
// the next one.
TEST(TaskChannel, QueuedPostsAreNeverDisplacedAndRunAfterTheNewest) {
  task_pool_set_environment(test::fake_task_pool_environment(8));
  Recorder recorder;
  recorder.hold_first = true;
  auto scope = std::make_shared<JobScope>();
  {
    auto channel = TaskChannelHandle<Request>::create(recorder.handler(), true);
    channel->post(request_in(scope, 0));
    wait_until([&] { return recorder.entered.load() == 1; });
    // Queued posts made while the first run is held.
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(channel->post_queued(request_in(scope, 100 + i)));
    channel->post(request_in(scope, 1));
    channel->post(request_in(scope, 2));  // displaces 1, not the queued ones
    // Three slots are already taken, so this fills the queue to exactly kQueuedCapacity.
    for (std::size_t i = 3; i < kQueuedCapacity; ++i) {
      EXPECT_TRUE(channel->post_queued(request_in(scope, 200)));
    }
    EXPECT_FALSE(channel->post_queued(request_in(scope, 300)));
    // The held request 0, the waiting request 2, and a full queue.
    EXPECT_EQ(scope->pending(), 1u + 1u + kQueuedCapacity) << "the refused one is given back";
    recorder.release_first.set_value();
    wait_until([&] { return scope->pending() == 0; });
  }
  const std::vector<int> seen = recorder.values();
  // Request 0, each queued request, and request 2.
  ASSERT_EQ(seen.size(), 2u + kQueuedCapacity);
  // The held drain took 0 and then the queue; the next drain took the newest post, 2.
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 5),
            (std::vector<int>{0, 101, 102, 103, 200}));
  EXPECT_EQ(seen.back(), 2);
}

// A queued request no worker will ever take is dropped when the channel settles (as closing the
// instance's job scope does), so nothing waits for it.
TEST(TaskChannel, WithoutWorkersSettlingDropsQueuedRequests) {
  // The second argument is the spawn limit; 0 means no worker thread is started.
  task_pool_set_environment(test::fake_task_pool_environment(4, 0));
  // Captured so the spawn-failure report does not reach the test output.
  testing::internal::CaptureStderr();
  auto scope = std::make_shared<JobScope>();
  bool ran = false;
  auto channel = TaskChannelHandle<Request>::create([&ran](Request) { ran = true; }, true);
  EXPECT_TRUE(channel->post_queued(request_in(scope, 1)));
  EXPECT_EQ(scope->pending(), 1u);
  // With no worker to take it, the queued request is dropped here and its token given back.
  channel->settle_waiting_request();
  EXPECT_EQ(scope->pending(), 0u);
  EXPECT_FALSE(ran);
  (void)testing::internal::GetCapturedStderr();
}

TEST(TaskChannel, SerialChannelNeverOverlapsAndHandlesTheLastPost) {
  task_pool_set_environment(test::fake_task_pool_environment(8));
  auto scope = std::make_shared<JobScope>();
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> last_seen{-1};
  std::atomic<int> runs{0};
  auto channel = TaskChannelHandle<Request>::create(
      [&](Request request) {
        // A count other than zero on entry means another run is still inside the handler.
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        runs.fetch_add(1);
        last_seen.store(request.value);
        inside.fetch_sub(1);
      },
      true);
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      // Four threads post 2,000 requests each while the channel drains.
      for (int i = 0; i < 2000; ++i) channel->post(request_in(scope, t * 10000 + i));
    });
  }
  for (auto& p : posters) p.join();
  // Posted after every thread has joined, so -7 must be the last value handled.
  channel->post(request_in(scope, -7));
  wait_until([&] { return last_seen.load() == -7 && scope->pending() == 0; });
  EXPECT_EQ(overlaps.load(), 0);
  // At most one run per post (8,001 in all); displaced posts make it fewer.
  EXPECT_LE(runs.load(), 8001);
}

TEST(TaskChannel, AFailingHandlerDropsOnlyThatRequest) {
  task_pool_set_environment(test::fake_task_pool_environment(2));
  auto scope = std::make_shared<JobScope>();
  std::atomic<int> handled{0};
  auto channel = TaskChannelHandle<Request>::create(
      [&](Request request) {
        // After the throw, pending() still reaches zero and the next post is handled.
        if (request.value == 1) throw std::runtime_error("job failed");
        handled.fetch_add(1);
      },
      true);
  channel->post(request_in(scope, 1));
  wait_until([&] { return scope->pending() == 0; });
  channel->post(request_in(scope, 2));
  wait_until([&] { return handled.load() == 1 && scope->pending() == 0; });
}

TEST(TaskChannel, WithoutWorkersThePostWaitsUnscheduledUntilDisplaced) {
  task_pool_set_environment(test::fake_task_pool_environment(4, 0));
  testing::internal::CaptureStderr();
  auto scope = std::make_shared<JobScope>();
  bool ran = false;
  auto channel = TaskChannelHandle<Request>::create([&ran](Request) { ran = true; }, true);
  channel->post(request_in(scope, 1));
  // No worker accepted the submit, so the job stays unscheduled.
  EXPECT_FALSE(channel->channel().scheduled());
  EXPECT_EQ(scope->pending(), 1u);
  // The new post displaces the first, whose token is given back, so pending stays at 1.
  channel->post(request_in(scope, 2));
  EXPECT_EQ(scope->pending(), 1u);
  channel.reset();  // the channel goes with its waiting request
  EXPECT_EQ(scope->pending(), 0u);
  EXPECT_FALSE(ran);
  (void)testing::internal::GetCapturedStderr();
}

TEST(TaskChannel, TakingATokenAndPostingNeverAllocate) {
  const struct {
    std::size_t spawn_limit;
  } cases[] = {{SIZE_MAX}, {0}};  // with workers; with none (every submit refused)
  for (const auto& c : cases) {
    task_pool_set_environment(test::fake_task_pool_environment(4, c.spawn_limit));
    testing::internal::CaptureStderr();
    auto scope = std::make_shared<JobScope>();
    std::atomic<int> last{0};
    auto channel = TaskChannelHandle<Request>::create(
        [&last](Request request) { last.store(request.value); }, true);
    const TaskChannelList channels{channel};
    // Called before the trap scope, so its first-use work falls outside it.
    task_pool_global();
    TaskChannelHandle<Request>* found = nullptr;
    {
      // The lookup, the token taking and all 1,000 posts run inside the allocation trap.
      test::AllocTrapScope no_allocation;
      found = find_task_channel<Request>(&channels);
      for (int i = 1; found != nullptr && i <= 1000; ++i) {
        // A token may be refused, and then nothing is posted.
        if (auto token = job_token_take(scope)) found->post(Request{std::move(*token), i});
      }
    }
    EXPECT_EQ(found, channel.get());
    // Closing the scope through the channel list must settle every waiting request, even when no
    // worker exists.
    close_job_scope(*scope, &channels);
    EXPECT_EQ(scope->pending(), 0u);
    (void)testing::internal::GetCapturedStderr();
  }
}

TEST(TaskChannel, FoundInTheListByItsRequestType) {
  task_pool_set_environment(test::fake_task_pool_environment(2));
  auto first = TaskChannelHandle<Request>::create([](Request) {}, true);
  auto second = TaskChannelHandle<Request>::create([](Request) {}, true);
  auto other = TaskChannelHandle<OtherRequest>::create([](OtherRequest) {}, true);
  // other comes first in the list, so the lookup must skip it and return the first Request
  // channel, not the second.
  const TaskChannelList list{other, first, second};
  EXPECT_EQ(find_task_channel<Request>(&list), first.get());
  EXPECT_EQ(find_task_channel<OtherRequest>(&list), other.get());
  const TaskChannelList only_other{other};
  EXPECT_EQ(find_task_channel<Request>(&only_other), nullptr);
  EXPECT_EQ(find_task_channel<Request>(nullptr), nullptr);
}

}  // namespace
}  // namespace kovra
