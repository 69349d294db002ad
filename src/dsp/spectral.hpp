// The spectral analyser: for every 512-frame hop of the recording, how much energy lies in a
// low, a mid and a high band, so the editor can colour the live waveform by band.
//
// It runs as the spectral job on the task pool, a little behind the write position: a forward
// pass follows the newest material, and a backwards pass fills older material in as time
// allows, at most 64 FFTs per job. Results go into the SpectralStore (spectral_store.hpp),
// which readers load without a lock. A change of ring (resize, preparation) or of sample rate
// makes the next job rebuild analyser and store, so results of an old ring disappear at once.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "kovra-core/src/job_scope.hpp"
#include "platform/compute/real_fft.hpp"
#include "platform/concurrency/poison_mutex.hpp"
#include "platform/concurrency/swap_slot.hpp"
#include "platform/result.hpp"
#include "src/dsp/ring.hpp"
#include "src/dsp/spectral_store.hpp"

namespace quorvane {

inline constexpr std::size_t kSpectralBins = kSpectralFftSize / 2 + 1;
inline constexpr std::size_t kSpectralHopsPerCall = 64;

// Weight of one FFT bin in each band.
struct BandWeight {
  float low = 0.0f;
  float mid = 0.0f;
  float high = 0.0f;
};

// The weights of `bin` at `sample_rate`: low up to 180 Hz fading out by 300 Hz, high from 5 kHz
// fading in from 2.5 kHz, mid the rest; nothing below 30 Hz or above min(rate / 2, 20 kHz).
BandWeight spectral_band_weight(std::size_t bin, std::uint32_t sample_rate);

// Everything one ring's analysis reuses from hop to hop; built once per ring and sample rate.
struct SpectralAnalyser {
  bool backfill_active = false;
  std::uint64_t backfill_pos = 0;  // next hop start of the backwards pass
  alignas(kovra::kRealFftAlignment) std::array<float, kSpectralFftSize> window{};  // Hann
  alignas(kovra::kRealFftAlignment) std::array<float, kSpectralFftSize> input{};
  alignas(kovra::kRealFftAlignment) std::array<std::complex<float>, kSpectralBins> spectrum{};
  std::array<BandWeight, kSpectralBins> band_weights{};
  std::shared_ptr<const kovra::RealFft> plan;  // null when planning failed: every hop fails
  std::uint64_t generation = 0;                // of the ring it was built for
  std::uint64_t capacity = 0;
  std::uint64_t channels = 0;
  std::uint64_t next_pos = 0;  // next hop start of the forward pass
  std::uint32_t sample_rate = 0;
  float norm_low = 0.0f;  // sums of each band's weights over all bins
  float norm_mid = 0.0f;
  float norm_high = 0.0f;
};

// An analyser for `ring` at `sample_rate` with its window, band weights and their sums; both
// passes start at position 0 (analyse_pending places them). Running out of memory ends the
// process.
std::unique_ptr<SpectralAnalyser> spectral_analyser_new(const RingStorage& ring,
                                                        std::uint32_t sample_rate,
                                                        std::shared_ptr<const kovra::RealFft> plan);

// Band values of the 2048 frames from `position`, averaged over the ring's channels: each band
// the weighted mean of |X|^2 / N^2 over its bins, energy the mean square of the raw samples.
// Weight 1, or all zero with weight 0 when the FFT fails. Non-finite samples count as 0.
SpectralValues analyse_hop(SpectralAnalyser& analyser, const RingStorage& ring,
                           std::uint64_t position);

// How a rebuild gets its 2048-point transform.
using RealFftFactory =
    std::function<kovra::Result<std::shared_ptr<const kovra::RealFft>>(std::size_t size)>;

// The recorder's spectral state. The analyser is only used under its lock (by the job); the
// store is published through the slot, and readers load it without the lock.
struct SpectralState {
  kovra::PoisonMutex<std::unique_ptr<SpectralAnalyser>> analyser;
  kovra::SwapSlot<SpectralStore> store;
  // Tests put a failing transform here; everyone else keeps FFTW.
  RealFftFactory make_fft = kovra::real_fft_new;
};

// Analyses up to 64 hops behind write position `write_position`, bounded by what the ring
// holds (ring_readable_until), newest first, then the backwards fill, and returns how many it
// did. Rebuilds analyser and store when the ring or
// rate changed. Does nothing at rate 0. Runs on one worker at a time (the lock serialises it).
std::size_t analyse_pending(SpectralState& state, const RingStorage& ring,
                            std::uint64_t write_position, std::uint32_t sample_rate);

// Whether a spectral request would find work: the rate is known, the ring holds a whole FFT's
// worth of frames, and the store is missing, belongs to another ring or rate, or lacks part of
// what the ring holds (up to ring_readable_until). The editor asks this each frame while it
// colours by band.
bool spectral_analysis_wanted(const SpectralStore* store, const RingStorage& ring,
                              std::uint64_t write_position, std::uint32_t sample_rate);

// The request the editor posts to the spectral channel.
struct SpectralRequest {
  kovra::JobToken token;
};

struct SpectralPass {
  std::size_t hops = 0;    // analysed by this pass
  bool work_left = false;  // spectral_analysis_wanted after the pass
};

// The spectral job's work for one request: nothing when `cancelled` says so (the instance is
// closing), else analyse_pending, and whether another request would find work.
SpectralPass run_spectral_analysis(SpectralState& state, const RingStorage& ring,
                                   std::uint64_t write_position, std::uint32_t sample_rate,
                                   const std::function<bool()>& cancelled);

}  // namespace quorvane
