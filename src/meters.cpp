/*
 * Stores and reads meter values in a fixed array of atomic floats indexed by id minus
 * kMeterIdBase, and wraps set_meter as a context-carrying sink for the processing side.
 */
#include "src/meters.hpp"

namespace quorvane {

void set_meter(MeterSlots& meters, std::uint32_t id, float value) {
  // Unsigned wrap-around sends ids below the base far out of range.
  const std::uint32_t slot = id - kMeterIdBase;
  // Relaxed stores give only atomicity, and each meter is read as an independent value.
  if (slot < kMeterSlotCount) meters.slots[slot].store(value, std::memory_order_relaxed);
}

float read_meter(const MeterSlots& meters, std::uint32_t id) {
  const std::uint32_t slot = id - kMeterIdBase;
  return slot < kMeterSlotCount ? meters.slots[slot].load(std::memory_order_relaxed) : 0.0f;
}

kovra::MeterSink meter_sink(MeterSlots& meters) {
  return kovra::MeterSink{
      [](void* context, std::uint32_t id, float value) {
        set_meter(*static_cast<MeterSlots*>(context), id, value);
      },
      &meters,
  };
}

}  // namespace quorvane
