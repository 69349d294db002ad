#include "src/dsp/spectral_job.hpp"

#include <atomic>

#include "src/dsp/recorder.hpp"
#include "src/params.hpp"

namespace quorvane {

void spectral_job(SpectralRequest request, const RecorderParams& params) {
  RecorderShared& shared = *params.shared;
  const kovra::JobScope* scope = request.token.scope();
  const std::shared_ptr<RingStorage> ring = shared.ring.load();
  if (ring == nullptr) return;
  // Samples are published before the write position (release), so everything below it is there.
  const std::uint64_t write_position = shared.write_position.load(std::memory_order_acquire);
  (void)run_spectral_analysis(shared.spectral, *ring, write_position,
                              shared.sample_rate.load(std::memory_order_relaxed),
                              [scope] { return scope != nullptr && scope->closed(); });
}

}  // namespace quorvane
