/*
 * On Linux, switches the calling thread to SCHED_FIFO at kAudioThreadPriority; on other systems it
 * returns success without changing anything.
 */
#include "platform/thread_priority.hpp"

#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <string>

namespace kovra {

Status raise_current_thread_to_realtime() {
#if defined(__linux__)
  sched_param param{};
  param.sched_priority = kAudioThreadPriority;
  const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  if (rc != 0) return Error{std::string("no real-time scheduling: ") + std::strerror(rc)};
#endif
  return {};
}

}  // namespace kovra
