/*
 * Moves the calling thread to SCHED_FIFO at kAudioThreadPriority. ScopedRealtime does this for its
 * lifetime, saves the policy and priority it found, and restores them only if it did the raising.
 */
#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <string>

#include "platform/concurrency/thread_priority.hpp"

namespace kovra {

Status raise_current_thread_to_realtime() {
  sched_param param{};
  param.sched_priority = kAudioThreadPriority;
  const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  if (rc != 0) return Error{std::string("no real-time scheduling: ") + std::strerror(rc)};
  return {};
}

ScopedRealtime::ScopedRealtime() {
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy_, &param) != 0) return;
  priority_ = param.sched_priority;
  if (policy_ == SCHED_FIFO || policy_ == SCHED_RR) return;  // already real-time
  raised_ = raise_current_thread_to_realtime().ok();
}

ScopedRealtime::~ScopedRealtime() {
  // A failed query, an already real-time thread or a refused raise leaves raised_ false. A failed
  // restore is ignored.
  if (!raised_) return;
  sched_param param{};
  param.sched_priority = priority_;
  (void)pthread_setschedparam(pthread_self(), policy_, &param);
}

}  // namespace kovra
