// ctest-labels: unit asan
// Every form of the recording pass (scalar, SSE2, AVX2, as far as they run here) against a plain
// scalar reference written from the rules themselves: every sample whose exponent bits are all
// ones or all zeros becomes +0.0, the ring, the outputs, the 64- and 4096-frame peak tables and
// the input peak hold exactly (bit for bit) what the reference computes one frame at a time with
// fminf / fmaxf.
#include "src/dsp/record_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "src/dsp/ring.hpp"

namespace quorvane {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Values that must never reach the ring or the outputs as they are, and edge values that must.
const float kSpecials[] = {
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    std::bit_cast<float>(0x7f800001u),  // signalling NaN
    kInf,
    -kInf,
    std::numeric_limits<float>::denorm_min(),
    -std::numeric_limits<float>::denorm_min(),
    std::bit_cast<float>(0x007fffffu),  // largest subnormal
    std::bit_cast<float>(0x807fffffu),
    -0.0f,
    0.0f,
    std::numeric_limits<float>::min(),  // smallest normal: kept
    -std::numeric_limits<float>::max(),
    std::numeric_limits<float>::max(),
};

float reference_sanitize(float x) {
  const std::uint32_t exponent = (std::bit_cast<std::uint32_t>(x) >> 23) & 0xffu;
  return exponent == 0 || exponent == 0xffu ? 0.0f : x;
}

std::uint32_t bits(float x) {
  return std::bit_cast<std::uint32_t>(x);
}

std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> out;
  for (float x : v) out.push_back(bits(x));
  return out;
}

std::vector<std::uint32_t> bits(const PeakEntry& e) {
  return {bits(e[0]), bits(e[1]), bits(e[2]), bits(e[3])};
}

std::vector<float> random_block(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> block(n);
  for (float& x : block) x = dist(rng);
  return block;
}

// One record_pass call against the reference, for every combination of targets the recorder
// uses (recording stereo or into a mono ring, mono or stereo outputs, paused).
void expect_pass_matches(RecordPassForm form, const std::vector<float>& left,
                         const std::vector<float>& right, const PeakEntry& start) {
  const std::size_t n = left.size();
  for (unsigned combo = 0; combo < 4; ++combo) {
    const bool record = combo != 3;
    const bool ring_right = combo == 0;
    const bool out_right = combo != 1;
    std::vector<float> ring_l(n, 9.0f), ring_r(n, 9.0f), out_l(n, 9.0f), out_r(n, 9.0f);
    PassTargets targets;
    if (record) targets.ring_left = ring_l.data();
    if (ring_right) targets.ring_right = ring_r.data();
    targets.out_left = out_l.data();
    if (out_right) targets.out_right = out_r.data();
    PeakEntry extremes = start;
    const float peak = record_pass_as(form, left.data(), right.data(), n, targets, extremes);

    std::vector<float> want_ring_l(n, 9.0f), want_ring_r(n, 9.0f), want_out_r(n, 9.0f);
    std::vector<float> want_out_l(n);
    PeakEntry want_extremes = start;
    float want_peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
      const float l = reference_sanitize(left[i]);
      const float r = reference_sanitize(right[i]);
      if (record) {
        want_ring_l[i] = l;
        want_extremes = {std::fmin(want_extremes[0], l), std::fmax(want_extremes[1], l),
                         std::fmin(want_extremes[2], r), std::fmax(want_extremes[3], r)};
      }
      if (ring_right) want_ring_r[i] = r;
      want_out_l[i] = l;
      if (out_right) want_out_r[i] = r;
      want_peak = std::fmax(want_peak, std::fmax(std::fabs(l), std::fabs(r)));
    }
    SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << ", targets " << combo
                                    << ", " << n << " frames");
    ASSERT_EQ(bits(ring_l), bits(want_ring_l));
    ASSERT_EQ(bits(ring_r), bits(want_ring_r));
    ASSERT_EQ(bits(out_l), bits(want_out_l));
    ASSERT_EQ(bits(out_r), bits(want_out_r));
    ASSERT_EQ(bits(extremes), bits(want_extremes));
    ASSERT_EQ(bits(peak), bits(want_peak));
  }
}

// The forms that run on this machine; a test reports which ones it checked.
std::vector<RecordPassForm> forms_here() {
  std::vector<RecordPassForm> forms;
  for (const RecordPassForm form :
       {RecordPassForm::Scalar, RecordPassForm::Sse2, RecordPassForm::Avx2}) {
    if (record_pass_form_runs(form)) forms.push_back(form);
  }
  return forms;
}

TEST(RecordPass, EveryFormEqualsTheScalarReferenceWithEverySpecialValueAtEveryPosition) {
  RecordProperty("forms", static_cast<int>(forms_here().size()));
  for (const RecordPassForm form : forms_here()) {
    std::mt19937 rng(20261214);
    expect_pass_matches(form, {}, {}, PeakEntry{-0.25f, 0.5f, -2.0f, 0.0f});  // no frames
    // Lengths below, at and past the four- and eight-frame steps, and a whole 64-frame run.
    for (std::size_t n : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 17u, 64u}) {
      for (float special : kSpecials) {
        for (std::size_t at = 0; at < n; ++at) {
          std::vector<float> left = random_block(rng, n);
          std::vector<float> right = random_block(rng, n);
          left[at] = special;
          right[(at + 1) % n] = special;
          expect_pass_matches(form, left, right, kEmptyPeak);
          expect_pass_matches(form, left, left, kEmptyPeak);  // one column: right is left
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
    // Blocks of nothing but special values, and running extremes carried in from before.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kSpecials) - 1);
    for (int round = 0; round < 200; ++round) {
      const std::size_t n = 1 + rng() % 80;
      std::vector<float> left = random_block(rng, n);
      std::vector<float> right = random_block(rng, n);
      for (std::size_t i = 0; i < n; ++i) {
        if (rng() % 3 == 0) left[i] = kSpecials[pick(rng)];
        if (rng() % 3 == 0) right[i] = kSpecials[pick(rng)];
      }
      const PeakEntry start = round % 2 == 0 ? kEmptyPeak : PeakEntry{-0.25f, 0.5f, -2.0f, 0.0f};
      expect_pass_matches(form, left, right, start);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// A pass may write its outputs over its own input (a host that processes in place).
TEST(RecordPass, EveryFormWritesInPlace) {
  std::mt19937 rng(3);
  for (const RecordPassForm form : forms_here()) {
    for (std::size_t n : {5u, 8u, 64u, 67u}) {
      std::vector<float> left = random_block(rng, n);
      std::vector<float> right = random_block(rng, n);
      left[n / 2] = kInf;
      right[0] = std::numeric_limits<float>::denorm_min();
      const std::vector<float> want_left = left;
      const std::vector<float> want_right = right;
      std::vector<float> ring_l(n), ring_r(n);
      PeakEntry extremes = kEmptyPeak;
      record_pass_as(form, left.data(), right.data(), n,
                     PassTargets{ring_l.data(), ring_r.data(), left.data(), right.data()},
                     extremes);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits(left[i]), bits(reference_sanitize(want_left[i]))) << i;
        ASSERT_EQ(bits(right[i]), bits(reference_sanitize(want_right[i]))) << i;
        ASSERT_EQ(bits(ring_l[i]), bits(left[i])) << i;
        ASSERT_EQ(bits(ring_r[i]), bits(right[i])) << i;
      }
    }
  }
}

// The recorder's write into a ring, block by block, against the per-frame rules: sanitise, take
// the frame into the 64-frame block, store it, and store each block's entry (and each 4096-frame
// block's merged entry) when its last frame arrives.
struct ReferenceRing {
  ReferenceRing(std::uint64_t ring_channels, std::uint64_t ring_capacity)
      : channels(ring_channels),
        capacity(ring_capacity),
        samples(ring_channels * ring_capacity, 0.0f),
        peaks64(4 * (ring_capacity / 64), 0.0f),
        peaks4096(4 * (ring_capacity / 4096), 0.0f) {}

  float record(std::uint64_t p, const float* left, const float* right, std::size_t n) {
    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i, ++p) {
      const float l = reference_sanitize(left[i]);
      const float r = reference_sanitize(right[i]);
      peak = std::fmax(peak, std::fmax(std::fabs(l), std::fabs(r)));
      if (p % 64 == 0) block64 = kEmptyPeak;
      block64 = {std::fmin(block64[0], l), std::fmax(block64[1], l), std::fmin(block64[2], r),
                 std::fmax(block64[3], r)};
      samples[p % capacity] = l;
      if (channels == 2) samples[capacity + p % capacity] = r;
      if (p % 64 == 63) {
        for (int k = 0; k < 4; ++k) peaks64[4 * ((p / 64) % (capacity / 64)) + k] = block64[k];
        if (p % 4096 == 63) block4096 = kEmptyPeak;
        block4096 = {std::fmin(block4096[0], block64[0]), std::fmax(block4096[1], block64[1]),
                     std::fmin(block4096[2], block64[2]), std::fmax(block4096[3], block64[3])};
        if (p % 4096 == 4095) {
          for (int k = 0; k < 4; ++k) {
            peaks4096[4 * ((p / 4096) % (capacity / 4096)) + k] = block4096[k];
          }
        }
      }
    }
    return peak;
  }

  std::uint64_t channels;
  std::uint64_t capacity;
  std::vector<float> samples, peaks64, peaks4096;
  PeakEntry block64 = kEmptyPeak;
  PeakEntry block4096 = kEmptyPeak;
};

// Which outputs a chunk writes: both, the left alone (a one-column chunk) or none.
enum class Outputs { Both, LeftOnly, None };

// Random chunks (0 to 700 frames, special values mixed in, three wraps of an 8192-frame ring) go
// to `record(position, left, right, frames, out_left, out_right)`, which returns the input peak;
// the peak, the outputs, and at the end every sample (`sample(channel, position)`), both tables
// (`entry(level, block)`) and the running block entries (`running()`) must equal the reference's.
template <typename Record, typename Sample, typename Entry, typename Running>
void expect_reference_ring(std::uint64_t channels, Outputs outputs, Record&& record,
                           Sample&& sample, Entry&& entry, Running&& running) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kSpecials) - 1);
  ReferenceRing want(channels, 8192);
  std::uint64_t position = 0;
  while (position < 30000) {
    const std::size_t n = rng() % 10 == 0 ? 0 : 1 + rng() % 700;
    std::vector<float> left = random_block(rng, n);
    std::vector<float> right = random_block(rng, n);
    for (std::size_t i = 0; i < n; ++i) {
      if (rng() % 5 == 0) left[i] = kSpecials[pick(rng)];
      if (rng() % 5 == 0) right[i] = kSpecials[pick(rng)];
    }
    std::vector<float> out_l(n, 9.0f), out_r(n, 9.0f);
    const float peak = record(position, left.data(), right.data(), n,
                              outputs == Outputs::None ? nullptr : out_l.data(),
                              outputs == Outputs::Both ? out_r.data() : nullptr);
    ASSERT_EQ(bits(peak), bits(want.record(position, left.data(), right.data(), n)));
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(bits(out_l[i]),
                bits(outputs == Outputs::None ? 9.0f : reference_sanitize(left[i])));
      ASSERT_EQ(bits(out_r[i]),
                bits(outputs == Outputs::Both ? reference_sanitize(right[i]) : 9.0f));
    }
    position += n;
  }
  for (std::uint64_t c = 0; c < channels; ++c) {
    for (std::uint64_t p = 0; p < 8192; ++p) {
      ASSERT_EQ(bits(sample(c, p)), bits(want.samples[c * 8192 + p])) << c << " " << p;
    }
  }
  const auto want_entry = [](const std::vector<float>& table, std::uint64_t k) {
    return PeakEntry{table[4 * k], table[4 * k + 1], table[4 * k + 2], table[4 * k + 3]};
  };
  for (std::uint64_t k = 0; k < 8192 / 64; ++k) {
    ASSERT_EQ(bits(entry(RingLevel::Peaks64, k)), bits(want_entry(want.peaks64, k))) << k;
  }
  for (std::uint64_t k = 0; k < 2; ++k) {
    ASSERT_EQ(bits(entry(RingLevel::Peaks4096, k)), bits(want_entry(want.peaks4096, k))) << k;
  }
  const RingPeakState state = running();
  EXPECT_EQ(bits(state.block64), bits(want.block64));
  EXPECT_EQ(bits(state.block4096), bits(want.block4096));
}

constexpr Outputs kOutputModes[] = {Outputs::Both, Outputs::LeftOnly, Outputs::None};

// ring_record, which starts from a running state of NaNs (read as empty blocks).
TEST(RecordPass, RingRecordOverRandomChunksEqualsTheReferenceRing) {
  for (const std::uint64_t channels : {1u, 2u}) {
    for (const Outputs outputs : kOutputModes) {
      SCOPED_TRACE(testing::Message()
                   << channels << " channels, outputs " << static_cast<int>(outputs));
      const auto ring = ring_new(channels, 8192, 0);
      const float nan = std::numeric_limits<float>::quiet_NaN();
      RingPeakState peaks{{nan, nan, nan, nan}, {nan, nan, nan, nan}};
      expect_reference_ring(
          channels, outputs,
          [&](std::uint64_t position, const float* left, const float* right, std::size_t n,
              float* out_left, float* out_right) {
            return ring_record(*ring, peaks, position, PlanarInput{left, right, n}, out_left,
                               out_right);
          },
          [&](std::uint64_t c, std::uint64_t p) { return ring->sample(c, p); },
          [&](RingLevel level, std::uint64_t k) { return ring->peak(level, k); },
          [&] { return peaks; });
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// record_blocks of every form over plain arrays, split at the end of the ring as ring_record
// splits it.
TEST(RecordPass, EveryFormsBlockPassKeepsTheReferenceRing) {
  for (const RecordPassForm form : forms_here()) {
    for (const std::uint64_t channels : {1u, 2u}) {
      for (const Outputs outputs : kOutputModes) {
        SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << ", " << channels
                                        << " channels, outputs " << static_cast<int>(outputs));
        constexpr std::uint64_t kCapacity = 8192;
        std::vector<float> samples(channels * kCapacity, 0.0f);
        std::vector<float> table64(4 * kCapacity / 64, 0.0f);
        std::vector<float> table4096(4 * kCapacity / 4096, 0.0f);
        RingPeakState peaks;
        expect_reference_ring(
            channels, outputs,
            [&](std::uint64_t position, const float* left, const float* right, std::size_t n,
                float* out_left, float* out_right) {
              float peak = 0.0f;
              for (std::size_t done = 0; done < n;) {
                const std::uint64_t index = (position + done) % kCapacity;
                const std::size_t run = std::min<std::size_t>(n - done, kCapacity - index);
                const PassTargets targets{
                    samples.data() + index,
                    channels == 2 ? samples.data() + kCapacity + index : nullptr,
                    out_left == nullptr ? nullptr : out_left + done,
                    out_right == nullptr ? nullptr : out_right + done};
                const BlockTargets blocks{table64.data() + 4 * (index / 64),
                                          table4096.data() + 4 * (index / 4096),
                                          static_cast<std::size_t>(index % 64),
                                          static_cast<std::size_t>(index % 4096 / 64),
                                          peaks.block64.data(),
                                          peaks.block4096.data()};
                peak = std::max(
                    peak, record_blocks_as(form, left + done, right + done, run, targets, blocks));
                done += run;
              }
              return peak;
            },
            [&](std::uint64_t c, std::uint64_t p) { return samples[c * kCapacity + p]; },
            [&](RingLevel level, std::uint64_t k) {
              const std::vector<float>& table = level == RingLevel::Peaks64 ? table64 : table4096;
              return PeakEntry{table[4 * k], table[4 * k + 1], table[4 * k + 2], table[4 * k + 3]};
            },
            [&] { return peaks; });
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
