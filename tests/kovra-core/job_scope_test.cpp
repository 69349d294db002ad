// ctest-labels: unit tsan
#include "kovra-core/src/job_scope.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "kovra-core/src/task_channel.hpp"
#include "tests/support/task_pool_env.hpp"

namespace kovra {
namespace {

using namespace std::chrono_literals;

// Holding the token inside the request keeps the scope's pending count raised for as long as the
// request lives, whether it is queued, running or dropped.
struct Request {
  JobToken token;
};

TEST(JobScope, ClosingWithoutTokensReturnsAndRefusesNewOnes) {
  auto scope = std::make_shared<JobScope>();
  {
    // Each live token counts one unit in pending(); leaving this block destroys the token and
    // gives the unit back.
    auto token = job_token_take(scope);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->scope(), scope.get());
    EXPECT_EQ(scope->pending(), 1u);
  }
  EXPECT_EQ(scope->pending(), 0u);
  // With nothing pending, close returns at once and marks the scope closed, and from then on
  // job_token_take yields an empty optional.
  close_job_scope(*scope);
  EXPECT_TRUE(scope->closed());
  EXPECT_FALSE(job_token_take(scope).has_value());
  EXPECT_EQ(scope->pending(), 0u);
  close_job_scope(*scope);  // a second close returns as well
}

TEST(JobScope, TokensMoveWithTheirRequest) {
  auto scope = std::make_shared<JobScope>();
  auto token = job_token_take(scope);
  JobToken moved = std::move(*token);
  token.reset();
  EXPECT_EQ(scope->pending(), 1u);
  JobToken other = std::move(*job_token_take(scope));
  EXPECT_EQ(scope->pending(), 2u);
  other = std::move(moved);  // the overwritten token gives its unit back
  EXPECT_EQ(scope->pending(), 1u);
  // Only the scope and the one live token hold shared references to it; moved-from tokens hold
  // none and count nothing in pending().
  EXPECT_EQ(scope.use_count(), 2);
}

TEST(JobScope, CloseReturnsWhenTheRunningJobReleasesItsToken) {
  task_pool_set_environment(test::fake_task_pool_environment(2));
  auto scope = std::make_shared<JobScope>();
  std::promise<void> entered;
  std::promise<void> finish;
  std::atomic<bool> job_done{false};
  auto channel = TaskChannelHandle<Request>::create(
      [&](Request) {
        entered.set_value();
        finish.get_future().wait();
        job_done.store(true);
      },
      true);
  // The token moves into the request, so pending stays at 1 until the handler's Request argument
  // is destroyed after the handler returns.
  channel->post(Request{std::move(*job_token_take(scope))});
  entered.get_future().wait();
  // close_job_scope blocks until the token is gone, so it runs on its own thread while this one
  // lets the job finish.
  std::thread closer([&] { close_job_scope(*scope); });
  std::this_thread::sleep_for(20ms);  // give the closer time to wait (not required)
  finish.set_value();
  closer.join();
  // job_done is set once the closer has joined, which shows close waited for the whole handler,
  // not only for it to start.
  EXPECT_TRUE(job_done.load());
  EXPECT_EQ(scope->pending(), 0u);
}

// Without workers a posted request would keep its token for good, and closing would never
// return: closing drops the requests the pool refuses to run.
TEST(JobScope, CloseReturnsAtOnceWhenTheTaskPoolHasNoWorkers) {
  task_pool_set_environment(test::fake_task_pool_environment(8, 0));
  // Stderr is captured and thrown away, keeping whatever this run prints out of the test output.
  testing::internal::CaptureStderr();
  auto scope = std::make_shared<JobScope>();
  bool ran = false;
  auto channel = TaskChannelHandle<Request>::create([&ran](Request) { ran = true; }, true);
  const TaskChannelList channels{channel};
  channel->post(Request{std::move(*job_token_take(scope))});
  ASSERT_EQ(scope->pending(), 1u);
  const auto start = std::chrono::steady_clock::now();
  // Given the channel list, close drops the queued request, which destroys its token, instead of
  // waiting for a worker that never comes.
  close_job_scope(*scope, &channels);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // liveness bound, not a timing claim
  EXPECT_EQ(scope->pending(), 0u);
  EXPECT_FALSE(ran);
  (void)testing::internal::GetCapturedStderr();
}

TEST(JobScope, CloseLetsAWaitingRequestRunWhenWorkersExist) {
  task_pool_set_environment(test::fake_task_pool_environment(2));
  auto scope = std::make_shared<JobScope>();
  std::atomic<int> ran{0};
  auto channel = TaskChannelHandle<Request>::create([&ran](Request) { ran.fetch_add(1); }, true);
  const TaskChannelList channels{channel};
  channel->post(Request{std::move(*job_token_take(scope))});
  // With workers present, the queued request is run rather than dropped before close returns.
  close_job_scope(*scope, &channels);
  EXPECT_EQ(scope->pending(), 0u);
  EXPECT_EQ(ran.load(), 1);
}

TEST(JobScope, NoTokenIsHandedOutOnceCloseHasReturned) {
  auto scope = std::make_shared<JobScope>();
  std::atomic<bool> close_returned{false};
  std::atomic<bool> stop{false};
  std::atomic<int> late_tokens{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> takers;
  for (int t = 0; t < 4; ++t) {
    takers.emplace_back([&] {
      while (!stop.load()) {
        // The flag is read before taking, so a token counts as late only if close had already
        // returned when the take began.
        const bool after_close = close_returned.load();
        auto token = job_token_take(scope);
        if (token && after_close) late_tokens.fetch_add(1);
        if (!token) refused.fetch_add(1);
      }
    });
  }
  std::this_thread::sleep_for(5ms);
  close_job_scope(*scope);
  close_returned.store(true);
  while (refused.load() < 100) std::this_thread::yield();
  // Waiting for 100 refusals makes sure the takers kept running well after close before they are
  // stopped.
  stop.store(true);
  for (auto& t : takers) t.join();
  EXPECT_EQ(late_tokens.load(), 0);
  EXPECT_EQ(scope->pending(), 0u);
}

}  // namespace
}  // namespace kovra
