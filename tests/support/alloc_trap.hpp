// Test-only allocation trap. While an AllocTrapScope is alive on a thread, any heap allocation
// made by that thread (operator new in all its forms, and the malloc family outside sanitizer
// builds, whose runtimes own malloc) prints a message and aborts the process. Tests wrap
// real-time paths in a scope to prove they do not allocate.
#pragma once

namespace kovra::test {

class AllocTrapScope {
 public:
  AllocTrapScope() noexcept;
  ~AllocTrapScope();
  AllocTrapScope(const AllocTrapScope&) = delete;
  AllocTrapScope& operator=(const AllocTrapScope&) = delete;

 private:
  bool previous_;
};

// Lifts the trap for a stretch inside a scope (for example around a test's own checks).
class AllocTrapPause {
 public:
  AllocTrapPause() noexcept;
  ~AllocTrapPause();
  AllocTrapPause(const AllocTrapPause&) = delete;
  AllocTrapPause& operator=(const AllocTrapPause&) = delete;

 private:
  bool previous_;
};

bool alloc_trap_armed() noexcept;

}  // namespace kovra::test
