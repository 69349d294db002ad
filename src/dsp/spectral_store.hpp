// The published results of the spectral analysis: per-hop low, mid and high band energies of
// the recording at four resolutions, read by the editor at any time without a lock.
//
// Level 0 holds one slot per 512-frame hop, numbered by the hop's centre frame / 512; levels 1
// to 3 hold sums over 8 finer slots each (hops of 4096, 32768 and 262144 frames), so a
// zoomed-out waveform column reads a few slots instead of thousands of hops. Slot numbers keep
// growing as the ring wraps and a slot lives at index number mod count: every slot carries the
// number it holds, written -1 -> values -> number, and a reader that does not find the number
// it asked for before and after reading the values treats the slot as missing (stale, empty
// or being written).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>

namespace quorvane {

inline constexpr std::size_t kSpectralLevels = 4;
inline constexpr std::array<std::uint64_t, kSpectralLevels> kSpectralLevelHops{512, 4096, 32768,
                                                                               262144};
inline constexpr std::uint64_t kSpectralFftSize = 2048;  // frames analysed per hop
inline constexpr std::uint64_t kSpectralHop = kSpectralLevelHops[0];
// A hop's centre lies this far after its first frame.
inline constexpr std::uint64_t kSpectralHopCentre = kSpectralFftSize / 2;
inline constexpr std::uint64_t kSpectralNothingAnalysed = std::numeric_limits<std::uint64_t>::max();

// Band values of one hop (weight 1, or 0 when its analysis failed), or sums over hops.
struct SpectralValues {
  float low = 0.0f;
  float mid = 0.0f;
  float high = 0.0f;
  float energy = 0.0f;  // mean square of the samples
  float weight = 0.0f;
};

struct SpectralSlot {
  std::atomic<std::int64_t> seq{-1};  // the slot number held; -1 when empty or being written
  std::atomic<float> low{0.0f};
  std::atomic<float> mid{0.0f};
  std::atomic<float> high{0.0f};
  std::atomic<float> energy{0.0f};
  std::atomic<float> weight{0.0f};
};

struct SpectralLevel {
  std::unique_ptr<SpectralSlot[]> slots;
  std::uint64_t count = 0;  // ceil(capacity / hop) + 1
  std::uint64_t hop = 0;
};

struct SpectralStore {
  std::array<SpectralLevel, kSpectralLevels> levels;
  std::uint64_t generation = 0;  // of the ring it belongs to
  std::uint64_t channels = 1;    // 1 or 2
  std::uint64_t capacity = 0;
  std::atomic<std::uint64_t> newest_analysed{0};  // largest hop start written
  std::atomic<std::uint64_t> oldest_analysed{kSpectralNothingAnalysed};
  std::uint32_t sample_rate = 0;
};

// One waveform column: sums of band values and of weights (divide the sums by `weight`).
struct ColumnBands {
  std::uint32_t valid = 0;  // 1 when any data lies under the column
  float low = 0.0f;
  float mid = 0.0f;
  float high = 0.0f;
  float energy = 0.0f;
  float weight = 0.0f;
};

// The newest hop start the analysis may use: a whole FFT behind the write position, on the hop
// grid. Only for write positions of at least kSpectralFftSize.
constexpr std::uint64_t spectral_newest_hop(std::uint64_t write_position) {
  return write_position / kSpectralHop * kSpectralHop - kSpectralFftSize;
}

// The first hop start at or after `position` (saturating at the top of the range).
constexpr std::uint64_t spectral_hop_at_or_after(std::uint64_t position) {
  const std::uint64_t rest = position % kSpectralHop;
  if (rest == 0) return position;
  const std::uint64_t step = kSpectralHop - rest;
  return position > UINT64_MAX - step ? UINT64_MAX : position + step;
}

// An empty store for a ring; `channels` is clamped to 1..2. Running out of memory ends the
// process.
std::shared_ptr<SpectralStore> spectral_store_new(std::uint64_t generation,
                                                  std::uint32_t sample_rate, std::uint64_t channels,
                                                  std::uint64_t capacity);

// The slot with `number` of `level`, when it holds that number throughout the read.
std::optional<SpectralValues> spectral_slot_read(const SpectralLevel& level, std::uint64_t number);

// Writes the hop starting at `position` into level 0 and refreshes the slots covering it on
// the coarser levels. Negative and non-finite values are stored as 0. One writer at a time.
void spectral_store_put(SpectralStore& store, std::uint64_t position, const SpectralValues& values);

// Whether the analysable hops of [oldest, write_position) are not all in the store yet.
bool spectral_needs_analysis(const SpectralStore& store, std::uint64_t oldest,
                             std::uint64_t write_position);

// Fills `columns`: column k covers frames [start + k * frames_per_column, + frames_per_column),
// restricted to [lo, hi), the frames the ring holds. Narrow columns blend the two nearest hops
// by the column centre; wide ones sum the slots of the coarsest level that fits, each weighted
// by its overlap with the column.
void spectral_column_bands(const SpectralStore& store, std::uint64_t lo, std::uint64_t hi,
                           std::span<ColumnBands> columns, double start, double frames_per_column);

}  // namespace quorvane
