#include "src/dsp/record_pass.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/compute/cpu.hpp"
#include "platform/numeric.hpp"
#include "src/dsp/record_pass_kernel.hpp"

namespace quorvane {
namespace {

using namespace record_kernel;

// Extremes of sanitised values: neither side is NaN (see take_min).
using kovra::take_max;
using kovra::take_min;

void store_ring_cell(float* cell, float value) {
  std::atomic_ref<float>(*cell).store(value, std::memory_order_release);
}

// One frame at a time, each ring cell stored as a release atomic: the pass of builds without SIMD
// and of ThreadSanitizer builds, and the form the others are checked against.
template <unsigned kFlags>
float scalar_pass(const float* left, const float* right, std::size_t frames, const PassTargets& t,
                  float* extremes) {
  float peak = 0.0f;
  for (std::size_t i = 0; i < frames; ++i) {
    const float l = sanitize_sample(left[i]);
    const float r = sanitize_sample(right[i]);
    if constexpr ((kFlags & kRecord) != 0) {
      store_ring_cell(t.ring_left + i, l);
      if constexpr ((kFlags & kRingRight) != 0) store_ring_cell(t.ring_right + i, r);
      extremes[0] = take_min(extremes[0], l);
      extremes[1] = take_max(extremes[1], l);
      extremes[2] = take_min(extremes[2], r);
      extremes[3] = take_max(extremes[3], r);
    }
    if constexpr ((kFlags & kOutLeft) != 0) t.out_left[i] = l;
    if constexpr ((kFlags & kOutRight) != 0) t.out_right[i] = r;
    peak = take_max(peak, take_max(std::fabs(l), std::fabs(r)));
  }
  return peak;
}

void store_table_cell(float* cell, float value) {
  std::atomic_ref<float>(*cell).store(value, std::memory_order_relaxed);
}

template <std::size_t... kIndex>
constexpr PassTable scalar_table(std::index_sequence<kIndex...> indices) {
  return pass_table_of<&store_table_cell, &scalar_pass<static_cast<unsigned>(kIndex)>...>(indices);
}

constexpr PassTable kScalarPasses = scalar_table(std::make_index_sequence<16>());

#if QUORVANE_RECORD_SIMD

constexpr PassTable kSse2Passes = pass_table<Sse2Ops>(std::make_index_sequence<16>());

#endif

// The table of a form, or null where this build or processor cannot run it.
const PassTable* form_table(RecordPassForm form) {
  switch (form) {
    case RecordPassForm::Scalar:
      return &kScalarPasses;
#if QUORVANE_RECORD_SIMD
    case RecordPassForm::Sse2:
      return &kSse2Passes;
    case RecordPassForm::Avx2:
      return kAvx2PassTable != nullptr && kovra::cpu_runs_avx2() ? kAvx2PassTable : nullptr;
#endif
    default:
      return nullptr;
  }
}

// The widest form that runs here, decided when the program starts (asking the processor may trap
// to a hypervisor, which the audio thread should not wait for).
const PassTable* widest_table() {
  for (const RecordPassForm form : {RecordPassForm::Avx2, RecordPassForm::Sse2}) {
    if (const PassTable* table = form_table(form)) return table;
  }
  return &kScalarPasses;
}

const PassTable* const kChosenTable = widest_table();

const PassTable& chosen_table() {
  return *kChosenTable;
}

unsigned pass_flags(const PassTargets& targets) {
  unsigned flags = 0;
  if (targets.ring_left != nullptr) {
    flags |= kRecord;
    if (targets.ring_right != nullptr) flags |= kRingRight;
  }
  if (targets.out_left != nullptr) flags |= kOutLeft;
  if (targets.out_right != nullptr) flags |= kOutRight;
  return flags;
}

}  // namespace

float record_pass(const float* left, const float* right, std::size_t frames,
                  const PassTargets& targets, PeakEntry& extremes) {
  return chosen_table().passes[pass_flags(targets)](left, right, frames, targets, extremes.data());
}

float record_blocks(const float* left, const float* right, std::size_t frames,
                    const PassTargets& targets, const BlockTargets& blocks) {
  return chosen_table().blocks[pass_flags(targets)](left, right, frames, targets, blocks);
}

bool record_pass_form_runs(RecordPassForm form) {
  return form_table(form) != nullptr;
}

namespace {

const PassTable& table_or_chosen(RecordPassForm form) {
  const PassTable* table = form_table(form);
  return table != nullptr ? *table : chosen_table();
}

}  // namespace

float record_pass_as(RecordPassForm form, const float* left, const float* right, std::size_t frames,
                     const PassTargets& targets, PeakEntry& extremes) {
  return table_or_chosen(form).passes[pass_flags(targets)](left, right, frames, targets,
                                                           extremes.data());
}

float record_blocks_as(RecordPassForm form, const float* left, const float* right,
                       std::size_t frames, const PassTargets& targets, const BlockTargets& blocks) {
  return table_or_chosen(form).blocks[pass_flags(targets)](left, right, frames, targets, blocks);
}

void record_pass_fence() {
  // x86 makes stores visible in program order; only the compiler must not move any across.
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace quorvane
