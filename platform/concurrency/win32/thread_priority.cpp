#include "platform/concurrency/thread_priority.hpp"

#include <windows.h>

#include "platform/win32/text.hpp"

namespace kovra {

Status raise_current_thread_to_realtime() {
  // The highest priority of the process's class; real-time scheduling proper is the multimedia
  // class scheduler's, which an audio thread asks for on its own.
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)) {
    return Error{"no real-time scheduling: " + win32::error_text(GetLastError())};
  }
  return {};
}

// Windows sound libraries run their own threads at the priority they choose.
ScopedRealtime::ScopedRealtime() = default;
ScopedRealtime::~ScopedRealtime() = default;

}  // namespace kovra
