// Real-time scheduling for the threads that move audio between a device and the program. On a
// busy machine an ordinary thread waits its turn behind every other runnable one, for longer
// than a device buffer lasts; a real-time thread runs as soon as its device wakes it. Where the
// system does not grant it (no privilege, no real-time budget) the thread stays as it was.
#pragma once

#include "platform/result.hpp"

namespace kovra {

// A modest fixed priority: above every ordinary thread, below the system's own audio and
// interrupt threads, which commonly sit higher.
inline constexpr int kAudioThreadPriority = 10;

// Asks for first-in-first-out real-time scheduling of the calling thread (on Windows: the
// highest priority of its process's class); the error says why it was refused.
Status raise_current_thread_to_realtime();

// Real-time scheduling for the calling thread while it lives, then back to what it was. Threads
// started meanwhile inherit it: a sound library that moves audio through a thread of its own
// (PulseAudio's ALSA plug-in does) starts that thread when a stream is opened, and it must not
// wait behind every busy ordinary thread either. A no-op where the system refuses.
class ScopedRealtime {
 public:
  ScopedRealtime();
  ~ScopedRealtime();
  ScopedRealtime(const ScopedRealtime&) = delete;
  ScopedRealtime& operator=(const ScopedRealtime&) = delete;

 private:
  int policy_ = 0;
  int priority_ = 0;
  bool raised_ = false;
};

}  // namespace kovra
