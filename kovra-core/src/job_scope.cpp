/*
 * Implements the pending-job count: job_token_take raises it, each token's release lowers it, and
 * close_job_scope sets the closed flag and polls until the count reaches zero. Only the first
 * closer registers as waiter and parks, and release_one unparks it when its decrement empties a
 * closed scope.
 */
#include "kovra-core/src/job_scope.hpp"

#include <chrono>
#include <thread>

#include "kovra-core/src/task_channel.hpp"

namespace kovra {
namespace {

using namespace std::chrono_literals;
constexpr auto kCloseRecheck = 10ms;

// A null list skips settling, and handles that are not TaskChannelBase are passed over.
void settle_channels(const TaskChannelList* channels) {
  if (channels == nullptr) return;
  for (const auto& handle : *channels) {
    if (auto* channel = dynamic_cast<TaskChannelBase*>(handle.get())) {
      channel->settle_waiting_request();
    }
  }
}

}  // namespace

void JobScope::release_one() {
  // fetch_sub returns the old value, so 1 means this release left the count at 0.
  if (pending_.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
      closed_.load(std::memory_order_seq_cst) &&
      waiter_registered_.load(std::memory_order_seq_cst)) {
    waiter_.unpark();
  }
}

void JobToken::release() noexcept {
  if (scope_ == nullptr) return;
  scope_->release_one();
  scope_.reset();
}

std::optional<JobToken> job_token_take(const std::shared_ptr<JobScope>& scope) {
  if (scope->closed()) return std::nullopt;
  scope->pending_.fetch_add(1, std::memory_order_seq_cst);
  JobToken token(scope);
  // The second check catches a close that ran between the first check and the increment; returning
  // none destroys the token, and its release takes the unit back.
  if (scope->closed()) return std::nullopt;  // dropping the token gives the unit back
  return token;
}

void close_job_scope(JobScope& scope, const TaskChannelList* channels) {
  scope.closed_.store(true, std::memory_order_seq_cst);
  // exchange returns the previous flag, so only the first closer sees false and parks; later
  // closers sleep instead.
  const bool waiter = !scope.waiter_registered_.exchange(true, std::memory_order_seq_cst);
  for (;;) {
    settle_channels(channels);
    if (scope.pending() == 0) return;
    if (waiter) {
      (void)scope.waiter_.park_for(kCloseRecheck);
    } else {
      std::this_thread::sleep_for(kCloseRecheck);
    }
  }
}

}  // namespace kovra
