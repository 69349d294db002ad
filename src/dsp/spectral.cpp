/*
 * Reduces each hop of the ring to low, mid and high band power plus raw energy, and writes the
 * result into the SpectralStore. analyse_pending holds the analyser lock for the whole round. It
 * rebuilds analyser and store when analyser_fits finds that the ring's generation, capacity or
 * channels, or the sample rate, no longer match. It then runs the forward pass up to the newest
 * hop and, on whatever budget remains, the backwards fill. Both passes share one limit of
 * kSpectralHopsPerCall hops per call. spectral_analysis_wanted applies the same readiness checks
 * and asks the store whether any coverage is still missing.
 */
#include "src/dsp/spectral.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <utility>

#include "kovra-core/src/fatal.hpp"
#include "platform/numeric.hpp"

namespace quorvane {
namespace {

// Catch-up: a forward pass more than 63 hops behind jumps to the newest hop.
constexpr std::uint64_t kMaxForwardLag = kSpectralHopsPerCall * kSpectralHop - 1;
// Floor for a band's weight sum: a band with no bins, such as high at a low rate, divides a zero
// sum by this instead of by zero.
constexpr float kTinyNorm = 0x1p-23f;
constexpr float kPi = std::numbers::pi_v<float>;

// Raised cosine from 1 at t = 0 down to 0 at t = 1.
float fall(float t) {
  // t = 0 gives 1, t = 0.5 gives 0.5, t = 1 gives 0; t is clamped first.
  return 0.5f * std::cos(kPi * std::clamp(t, 0.0f, 1.0f)) + 0.5f;
}

float finite_non_negative(float x) {
  return std::isfinite(x) && x >= 0.0f ? x : 0.0f;
}

// Oldest position the ring still holds.
std::uint64_t oldest_held(const RingStorage& ring, std::uint64_t write_position) {
  // The ring keeps only the latest capacity frames before write_position.
  return write_position > ring.capacity() ? write_position - ring.capacity() : 0;
}

std::uint64_t clamped_channels(std::uint64_t channels) {
  // Zero channels count as one; more than two are analysed as the first two.
  return std::clamp<std::uint64_t>(channels, 1, 2);
}

bool analyser_fits(const SpectralAnalyser* analyser, const SpectralStore* store,
                   const RingStorage& ring, std::uint32_t sample_rate) {
  if (analyser == nullptr || store == nullptr) return false;
  // Store channels are compared in clamped form, as spectral_store_new keeps them, while the
  // analyser keeps the ring's raw count.
  return analyser->generation == ring.generation() && analyser->capacity == ring.capacity() &&
         analyser->channels == ring.channels() && analyser->sample_rate == sample_rate &&
         store->generation == analyser->generation && store->sample_rate == sample_rate &&
         store->channels == clamped_channels(analyser->channels) &&
         store->capacity == analyser->capacity;
}

// Where a fresh analyser starts: the newest hop forwards, everything below it backwards.
void place_passes(SpectralAnalyser& analyser, std::uint64_t oldest, std::uint64_t write_position) {
  // A forward start needs a whole FFT written and a newest hop that is still inside the ring.
  if (write_position >= kSpectralFftSize && spectral_newest_hop(write_position) >= oldest) {
    const std::uint64_t hi = spectral_newest_hop(write_position);
    analyser.next_pos = hi;
    analyser.backfill_pos = hi - kSpectralHop;  // wraps for hi = 0, but then the pass is off
    analyser.backfill_active = hi != 0 && hi - kSpectralHop >= oldest;
  } else {
    // Nothing analysable yet: the forward pass waits at the first hop inside the ring.
    analyser.next_pos = spectral_hop_at_or_after(oldest);
    analyser.backfill_active = false;
  }
}

void analyse_into(SpectralAnalyser& analyser, SpectralStore& store, const RingStorage& ring,
                  std::uint64_t position) {
  spectral_store_put(store, position, analyse_hop(analyser, ring, position));
}

}  // namespace

BandWeight spectral_band_weight(std::size_t bin, std::uint32_t sample_rate) {
  const auto rate = static_cast<float>(sample_rate);
  // Bin frequency is bin · rate / N. At 48000 Hz, bin 1 is 23.4 Hz and gets no weight, while bin
  // 10 is 234 Hz, with low = fall(0.45) ≈ 0.57 and mid ≈ 0.43.
  const float f = static_cast<float>(bin) * rate * (1.0f / static_cast<float>(kSpectralFftSize));
  const float top = std::min(0.5f * rate, 20000.0f);
  if (f < 30.0f || f > top) return {};
  BandWeight w;
  if (f <= 180.0f) {
    w.low = 1.0f;
  } else if (f < 300.0f) {
    w.low = fall((f - 180.0f) / 120.0f);
  }
  if (f >= 5000.0f) {
    w.high = 1.0f;
  } else if (f > 2500.0f) {
    w.high = 1.0f - fall((f - 2500.0f) / 2500.0f);
  }
  // Low ends at 300 Hz and high begins at 2500 Hz, so at most one of them is non-zero and mid
  // fills the rest; max absorbs rounding.
  w.mid = std::max(0.0f, 1.0f - w.low - w.high);
  return w;
}

std::unique_ptr<SpectralAnalyser> spectral_analyser_new(
    const RingStorage& ring, std::uint32_t sample_rate,
    std::shared_ptr<const kovra::RealFft> plan) {
  std::unique_ptr<SpectralAnalyser> analyser;
  try {
    analyser = std::make_unique<SpectralAnalyser>();
  } catch (const std::bad_alloc&) {
    kovra::fatal_error("out of memory for the spectral analyser");
  }
  SpectralAnalyser& a = *analyser;
  for (std::size_t n = 0; n < kSpectralFftSize; ++n) {
    // A symmetric Hann window, using N − 1 in the denominator, so it is 0 at both ends.
    a.window[n] = 0.5f - 0.5f * std::cos(2.0f * kPi * static_cast<float>(n) /
                                         static_cast<float>(kSpectralFftSize - 1));
  }
  for (std::size_t k = 0; k < kSpectralBins; ++k) {
    a.band_weights[k] = spectral_band_weight(k, sample_rate);
    a.norm_low += a.band_weights[k].low;
    a.norm_mid += a.band_weights[k].mid;
    a.norm_high += a.band_weights[k].high;
  }
  a.plan = std::move(plan);
  a.generation = ring.generation();
  a.capacity = ring.capacity();
  a.channels = ring.channels();
  a.sample_rate = sample_rate;
  return analyser;
}

SpectralValues analyse_hop(SpectralAnalyser& analyser, const RingStorage& ring,
                           std::uint64_t position) {
  const std::uint64_t channels = clamped_channels(ring.channels());
  // With a mono ring both j values map to channel 0, but channels is 1 then, so only one pass
  // runs.
  const std::uint64_t last_channel = ring.channels() == 0 ? 0 : ring.channels() - 1;
  // Returns a default SpectralValues (weight 0) when there is no transform or no ring to read.
  if (analyser.plan == nullptr || ring.capacity() == 0) return {};
  float energy = 0.0f;
  float low = 0.0f;
  float mid = 0.0f;
  float high = 0.0f;
  for (std::uint64_t j = 0; j < channels; ++j) {
    const std::uint64_t channel = std::min(j, last_channel);
    for (std::size_t i = 0; i < kSpectralFftSize; ++i) {
      float x = ring.sample(channel, position + i);
      if (!std::isfinite(x)) x = 0.0f;
      energy += x * x;
      analyser.input[i] = x * analyser.window[i];
    }
    // A failed transform discards the partial sums of every channel.
    if (!analyser.plan->forward(analyser.input, analyser.spectrum).ok()) return {};
    for (std::size_t k = 0; k < kSpectralBins; ++k) {
      const float re = analyser.spectrum[k].real();
      const float im = analyser.spectrum[k].imag();
      const float power = re * re + im * im;
      low += analyser.band_weights[k].low * power;
      mid += analyser.band_weights[k].mid * power;
      high += analyser.band_weights[k].high * power;
    }
  }
  // |X|^2 / N^2 with N^2 = 2^22, averaged over the channels and over each band's bins.
  const float scale = 1.0f / (static_cast<float>(channels) * 0x1p22f);
  const auto norm = [](float n) { return std::fmax(n, kTinyNorm); };  // a NaN sum gives the floor
  SpectralValues v;
  v.low = finite_non_negative(low * scale / norm(analyser.norm_low));
  v.mid = finite_non_negative(mid * scale / norm(analyser.norm_mid));
  v.high = finite_non_negative(high * scale / norm(analyser.norm_high));
  // Mean square of the raw, unwindowed samples per channel and frame.
  v.energy = finite_non_negative(energy / (static_cast<float>(channels) * kSpectralFftSize));
  // Weight 1 marks a real analysis; the store adds weights up through its coarser levels.
  v.weight = 1.0f;
  return v;
}

std::size_t analyse_pending(SpectralState& state, const RingStorage& ring,
                            std::uint64_t write_position, std::uint32_t sample_rate) {
  // Rate 0 returns before the lock or the store is touched.
  if (sample_rate == 0) return 0;
  // Hops past what the ring really holds (a resized ring before the audio thread took it over)
  // would be analysed as silence and kept: they wait for a later job instead.
  write_position = ring_readable_until(ring, write_position);
  const std::uint64_t oldest = oldest_held(ring, write_position);

  // A lock poisoned by a failed job is used all the same: the next rebuild check repairs any
  // half-updated analyser.
  auto guard = state.analyser.lock();
  std::unique_ptr<SpectralAnalyser>& slot = *guard;
  std::shared_ptr<SpectralStore> store = state.store.load();
  if (!analyser_fits(slot.get(), store.get(), ring, sample_rate)) {
    kovra::Result<std::shared_ptr<const kovra::RealFft>> plan = state.make_fft(kSpectralFftSize);
    // A failed plan still yields an analyser; its hops then store weight 0.
    slot = spectral_analyser_new(ring, sample_rate, plan.ok() ? std::move(plan).value() : nullptr);
    place_passes(*slot, oldest, write_position);
    store = spectral_store_new(ring.generation(), sample_rate, ring.channels(), ring.capacity());
    // The previous store is dropped here, after every reader that loaded it without a
    // reference is done.
    state.store.swap(store);
  }
  SpectralAnalyser& a = *slot;

  if (write_position < kSpectralFftSize) return 0;
  const std::uint64_t hi = spectral_newest_hop(write_position);
  // The newest hop has already left the ring, so nothing readable remains.
  if (hi < oldest) return 0;

  // Catch-up. A forward pass already past hi (the write position stood still) is not behind:
  // without that check the difference wraps around and the pass would restart forever.
  if (a.next_pos < oldest || (a.next_pos <= hi && hi - a.next_pos > kMaxForwardLag)) {
    a.next_pos = hi;
    if (hi != 0) {
      a.backfill_pos = hi - kSpectralHop;
      a.backfill_active = hi - kSpectralHop >= oldest;
    } else {
      a.backfill_active = false;
    }
  }

  std::size_t done = 0;
  // The forward pass runs first so the newest material always gets the budget.
  while (a.next_pos <= hi && a.next_pos >= oldest && done < kSpectralHopsPerCall) {
    analyse_into(a, *store, ring, a.next_pos);
    a.next_pos += kSpectralHop;
    ++done;
  }
  while (a.backfill_active && done < kSpectralHopsPerCall) {
    const std::uint64_t p = a.backfill_pos;
    // Stops the fill once it falls out of the ring or its FFT would reach past the written frames.
    if (p < oldest || kovra::saturating_add(p, kSpectralFftSize) > write_position) {
      a.backfill_active = false;
      break;
    }
    analyse_into(a, *store, ring, p);
    ++done;
    // Guards the subtraction so the position never wraps below 0.
    if (p >= kSpectralHop) {
      a.backfill_pos = p - kSpectralHop;
      a.backfill_active = p - kSpectralHop >= oldest;
    } else {
      a.backfill_active = false;
    }
  }
  return done;
}

bool spectral_analysis_wanted(const SpectralStore* store, const RingStorage& ring,
                              std::uint64_t write_position, std::uint32_t sample_rate) {
  write_position = ring_readable_until(ring, write_position);
  // Fewer frames in the ring than one FFT means there is nothing to analyse.
  if (sample_rate == 0 || std::min(write_position, ring.capacity()) < kSpectralFftSize) {
    return false;
  }
  if (store == nullptr || store->generation != ring.generation() ||
      store->capacity != ring.capacity() || store->channels != clamped_channels(ring.channels()) ||
      store->sample_rate != sample_rate) {
    // A missing or mismatched store means the next job rebuilds it, which is work.
    return true;
  }
  return spectral_needs_analysis(*store, oldest_held(ring, write_position), write_position);
}

SpectralPass run_spectral_analysis(SpectralState& state, const RingStorage& ring,
                                   std::uint64_t write_position, std::uint32_t sample_rate,
                                   const std::function<bool()>& cancelled) {
  SpectralPass pass;
  // Cancellation is checked once, before any work; an empty function counts as never cancelled.
  if (cancelled && cancelled()) return pass;
  pass.hops = analyse_pending(state, ring, write_position, sample_rate);
  // Reloads the store, because analyse_pending may have swapped in a new one.
  const auto store = state.store.read();
  pass.work_left = spectral_analysis_wanted(store.get(), ring, write_position, sample_rate);
  return pass;
}

}  // namespace quorvane
