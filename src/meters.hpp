// Meter slots: 256 values the audio thread writes and the editor reads without locks, addressed
// by meter id - kMeterIdBase.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "kovra-core/src/buffer.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"

namespace quorvane {

inline constexpr std::uint32_t kMeterIdBase = 0x1000000;
inline constexpr std::uint32_t kInputPeakMeter = kMeterIdBase;
inline constexpr std::uint32_t kOutputPeakMeter = kMeterIdBase + 1;
inline constexpr std::size_t kMeterSlotCount = 256;

struct MeterSlots {
  std::array<std::atomic<float>, kMeterSlotCount> slots{};  // all 0.0 at creation
};

// Stores `value` for a meter id in [kMeterIdBase, kMeterIdBase + 255]; other ids are ignored.
void set_meter(MeterSlots& meters, std::uint32_t id, float value);
// The value of a meter id in that range, 0.0 for any other id.
float read_meter(const MeterSlots& meters, std::uint32_t id);
// `set_meter` as a process context's meter sink; `meters` must outlive its use.
kovra::MeterSink meter_sink(MeterSlots& meters);

}  // namespace quorvane
