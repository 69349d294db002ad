// Flush-to-zero / denormals-are-zero for the span of one process call. Denormal floats are
// slow on x86 and audible nowhere, so processing switches them off and restores the caller's
// floating-point state afterwards (the host thread may rely on IEEE behaviour).
#pragma once

#include <cstdint>

namespace kovra {

class DenormalGuard {
 public:
  DenormalGuard() noexcept;
  ~DenormalGuard();
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  std::uint32_t saved_ = 0;
};

}  // namespace kovra
