/*
 * Reduces an interleaved clip to per-channel min/max tables, one per 64-frame block and one per
 * 4096-frame block, then to one pair per view column per channel. update_clip_column_cache first
 * rebuilds the tables when the clip's storage identity differs from what they were built from. It
 * then returns early when the view key matches, and otherwise reads raw samples or one of the
 * tables depending on frames per point. Empty pairs (+inf, -inf) mark blocks and columns without
 * finite samples.
 */
#include "src/dsp/waveform_cache.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/numeric.hpp"

namespace quorvane {

namespace {

constexpr ColumnPair kEmptyPair{};

// Ceiling division without overflow: 130 frames in 64-frame blocks gives 2 + 1 = 3 blocks.
std::size_t blocks_of(std::size_t frames, std::size_t block) {
  return frames / block + (frames % block != 0 ? 1 : 0);
}

// Callers pass finite values only, so plain comparisons do (fmin/fmax would be library calls).
void merge(ColumnPair& into, float min, float max) {
  into.min = min < into.min ? min : into.min;
  into.max = max > into.max ? max : into.max;
}

// A column edge in frames, clamped to [0, frames] (NaN to 0).
std::size_t clamp_frame(double x, std::size_t frames) {
  // The negated comparison sends NaN as well as negatives and zero to 0.
  if (!(x > 0.0)) return 0;
  if (x >= static_cast<double>(frames)) return frames;
  return kovra::saturate_cast<std::size_t>(x);
}

// `last` is inclusive, so a column ending inside a block still reads that block.
ColumnPair merge_blocks(const ColumnPair* table, std::size_t first, std::size_t last) {
  ColumnPair pair;
  for (std::size_t b = first; b <= last; ++b) {
    if (pair_is_finite(table[b])) merge(pair, table[b].min, table[b].max);
  }
  return pair;
}

void clear_columns(WaveformCache& cache) {
  cache.key.reset();
  cache.columns.clear();
  cache.column_count = 0;
}

bool same_source(const WaveformCache& cache, const ClipBuffer& clip) {
  return cache.source_channels == clip.channels && cache.source_samples == clip.samples.data() &&
         cache.source_sample_count == clip.samples.size() && cache.source_frames == clip.frames;
}

}  // namespace

LevelOfDetail level_for(double frames_per_point) {
  if (frames_per_point <= 32.0) return LevelOfDetail::Raw;
  if (frames_per_point <= 1024.0) return LevelOfDetail::Blocks64;
  return LevelOfDetail::Blocks4096;
}

void clear_clip_cache(WaveformCache& cache) {
  cache = WaveformCache{};
}

void rebuild_clip_lod_cache(WaveformCache& cache, const ClipBuffer& clip) {
  const std::size_t channels = clip.channels;
  // Frames are capped by both the declared count and the samples actually present, so later
  // indexing stays inside the vector.
  const std::size_t frames =
      channels == 0 ? 0 : std::min(clip.samples.size() / channels, clip.frames);
  cache.source_channels = clip.channels;
  cache.source_samples = clip.samples.data();
  cache.source_sample_count = clip.samples.size();
  cache.source_frames = clip.frames;
  cache.channels = channels;
  cache.frames = frames;
  // Resetting the key forces the next column update to recompute against the new tables.
  clear_columns(cache);

  const std::size_t n64 = blocks_of(frames, kSmallPeakBlock);
  const std::size_t n4096 = blocks_of(frames, kLargePeakBlock);
  cache.blocks64.assign(channels * n64, kEmptyPair);
  cache.blocks4096.assign(channels * n4096, kEmptyPair);
  const float* samples = clip.samples.data();
  for (std::size_t c = 0; c < channels; ++c) {
    ColumnPair* table = cache.blocks64.data() + c * n64;
    for (std::size_t b = 0; b < n64; ++b) {
      const std::size_t end = std::min(frames, (b + 1) * kSmallPeakBlock);
      ColumnPair pair;
      for (std::size_t f = b * kSmallPeakBlock; f < end; ++f) {
        const float x = samples[f * channels + c];
        if (std::isfinite(x)) merge(pair, x, x);
      }
      table[b] = pair;
      if (pair_is_finite(pair)) {
        // Each small block folds into the large block that contains it; with the ratio 64, small
        // block 130 lands in large block 2. Empty small blocks are left out.
        merge(cache.blocks4096[c * n4096 + b / (kLargePeakBlock / kSmallPeakBlock)], pair.min,
              pair.max);
      }
    }
  }
}

void update_clip_column_cache(WaveformCache& cache, const WaveformView& view,
                              const ClipBuffer& clip) {
  // Only a change of storage identity triggers a rebuild here; edits in place rely on their caller
  // rebuilding.
  if (!same_source(cache, clip)) rebuild_clip_lod_cache(cache, clip);
  const double start = view.start_frame;
  const double fpp = view.frames_per_point;
  if (cache.channels == 0 || cache.frames == 0 || !(fpp > 0.0) || !std::isfinite(start)) {
    clear_columns(cache);
    return;
  }
  const double width = std::ceil(std::max(static_cast<double>(view.width()), 1.0));
  const std::size_t n = std::min(kMaxWaveformColumns, kovra::saturate_cast<std::size_t>(width));
  // Bitwise equality treats -0.0 and 0.0 as different views, which costs at most one
  // recomputation.
  if (cache.key &&
      std::bit_cast<std::uint64_t>(cache.key->start_frame) == std::bit_cast<std::uint64_t>(start) &&
      std::bit_cast<std::uint64_t>(cache.key->frames_per_point) ==
          std::bit_cast<std::uint64_t>(fpp) &&
      cache.key->count == n) {
    return;
  }

  const std::size_t channels = cache.channels;
  const std::size_t frames = cache.frames;
  const LevelOfDetail level = level_for(fpp);
  const std::size_t n64 = blocks_of(frames, kSmallPeakBlock);
  const std::size_t n4096 = blocks_of(frames, kLargePeakBlock);
  cache.columns.assign(channels * n, kEmptyPair);
  for (std::size_t i = 0; i < n; ++i) {
    const double left = std::floor(start + static_cast<double>(i) * fpp);
    // Every column spans at least one frame even when frames per point is below 1: start 10.2, fpp
    // 0.5 gives [10, 11) for column 0.
    const double right = std::max(std::ceil(start + static_cast<double>(i + 1) * fpp), left + 1.0);
    const std::size_t lo = clamp_frame(left, frames);
    const std::size_t hi = clamp_frame(right, frames);
    // Columns wholly before or after the clip keep the empty pair.
    if (lo >= hi) continue;
    for (std::size_t c = 0; c < channels; ++c) {
      ColumnPair pair;
      switch (level) {
        case LevelOfDetail::Raw: {
          const float* sample = clip.samples.data() + lo * channels + c;
          for (std::size_t f = lo; f < hi; ++f, sample += channels) {
            if (std::isfinite(*sample)) merge(pair, *sample, *sample);
          }
          break;
        }
        case LevelOfDetail::Blocks64:
          // (hi - 1) picks the block of the column's last frame: frames [100, 300) read blocks 1
          // through 4.
          pair = merge_blocks(cache.blocks64.data() + c * n64, lo / kSmallPeakBlock,
                              (hi - 1) / kSmallPeakBlock);
          break;
        case LevelOfDetail::Blocks4096:
          pair = merge_blocks(cache.blocks4096.data() + c * n4096, lo / kLargePeakBlock,
                              (hi - 1) / kLargePeakBlock);
          break;
      }
      cache.columns[c * n + i] = pair;
    }
  }
  cache.column_count = n;
  // The key is stored only after every column is written.
  cache.key = WaveformCache::ColumnKey{start, fpp, n};
}

}  // namespace quorvane
