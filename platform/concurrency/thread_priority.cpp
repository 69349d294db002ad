#include "platform/thread_priority.hpp"

#if defined(_WIN32)
#include <windows.h>

#include "platform/win32/text.hpp"
#else
#include <pthread.h>
#include <sched.h>
#endif

#include <cstring>
#include <string>

namespace kovra {

Status raise_current_thread_to_realtime() {
#if defined(_WIN32)
  // The highest priority of the process's class; real-time scheduling proper is the multimedia
  // class scheduler's, which an audio thread asks for on its own.
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)) {
    return Error{"no real-time scheduling: " + win32::error_text(GetLastError())};
  }
#elif defined(__linux__)
  sched_param param{};
  param.sched_priority = kAudioThreadPriority;
  const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  if (rc != 0) return Error{std::string("no real-time scheduling: ") + std::strerror(rc)};
#endif
  return {};
}

#if defined(__linux__)
ScopedRealtime::ScopedRealtime() {
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy_, &param) != 0) return;
  priority_ = param.sched_priority;
  if (policy_ == SCHED_FIFO || policy_ == SCHED_RR) return;  // already real-time
  raised_ = raise_current_thread_to_realtime().ok();
}

ScopedRealtime::~ScopedRealtime() {
  if (!raised_) return;
  sched_param param{};
  param.sched_priority = priority_;
  (void)pthread_setschedparam(pthread_self(), policy_, &param);
}
#else
// Windows sound libraries run their own threads at the priority they choose.
ScopedRealtime::ScopedRealtime() = default;
ScopedRealtime::~ScopedRealtime() = default;
#endif

}  // namespace kovra
