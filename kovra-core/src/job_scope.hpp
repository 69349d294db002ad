// Job scope: one plug-in instance's count of posted jobs that have not finished. Every request
// carries a JobToken that holds one unit of the count; closing the scope refuses new tokens and
// waits until every token is released, so an instance is never destroyed under a running job.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "kovra-core/src/buffer.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"
#include "platform/concurrency/parker.hpp"

namespace kovra {

class JobToken;

class JobScope {
 public:
  JobScope() = default;
  JobScope(const JobScope&) = delete;
  JobScope& operator=(const JobScope&) = delete;

  bool closed() const { return closed_.load(std::memory_order_seq_cst); }
  std::uint64_t pending() const { return pending_.load(std::memory_order_seq_cst); }

 private:
  friend class JobToken;
  friend std::optional<JobToken> job_token_take(const std::shared_ptr<JobScope>& scope);
  friend void close_job_scope(JobScope& scope, const TaskChannelList* channels);

  void release_one();

  std::atomic<std::uint64_t> pending_{0};
  std::atomic<bool> closed_{false};
  std::atomic<bool> waiter_registered_{false};
  Parker waiter_;  // parked on only by the registered closer
};

// One unit of a scope's pending count and one reference to the scope; move-only. Dropping it
// (after the job ran, when a newer request displaces it, or with its channel) gives both back.
class JobToken {
 public:
  JobToken() = default;
  JobToken(JobToken&& other) noexcept = default;
  JobToken& operator=(JobToken&& other) noexcept {
    if (this != &other) {
      release();
      scope_ = std::move(other.scope_);
    }
    return *this;
  }
  JobToken(const JobToken&) = delete;
  JobToken& operator=(const JobToken&) = delete;
  ~JobToken() { release(); }

  // The scope the job runs under (jobs check its closed flag to give up early); null for an
  // empty token.
  const JobScope* scope() const { return scope_.get(); }

 private:
  friend std::optional<JobToken> job_token_take(const std::shared_ptr<JobScope>& scope);
  explicit JobToken(std::shared_ptr<JobScope> scope) : scope_(std::move(scope)) {}
  void release() noexcept;

  std::shared_ptr<JobScope> scope_;
};

// None when the scope is closed. Lock-free and allocation-free (the audio thread takes tokens).
std::optional<JobToken> job_token_take(const std::shared_ptr<JobScope>& scope);

// Refuses new tokens and waits until every token is released, parking 10 ms at a time (the
// last release wakes the first closer at once). With the instance's channels given, a request
// that no pool task will pick up is scheduled once more or, when the pool refuses it (no
// workers, full queue), dropped, so closing always returns.
void close_job_scope(JobScope& scope, const TaskChannelList* channels = nullptr);

}  // namespace kovra
