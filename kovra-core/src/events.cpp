/*
 * Events are fixed-size values in one array, and the bytes of Data events sit in a separate
 * payload array that each Data event points into by offset and length. Push_data writes both
 * arrays together, and data_bytes turns a Data event back into its bytes. Slice_events copies one
 * offset range into a reused target, moving each Data event's bytes into the target's own payload.
 * Because of that copy, the target's events never point into the source.
 */
#include "kovra-core/src/events.hpp"

#include <limits>

#include "kovra-core/src/fatal.hpp"

namespace kovra {

EventList::EventList(std::size_t event_capacity, std::size_t payload_capacity) {
  events.reserve(event_capacity);
  payload.reserve(payload_capacity);
}

void EventList::clear() {
  events.clear();
  payload.clear();
}

bool EventList::push_data(std::span<const std::uint8_t> bytes, std::uint32_t offset,
                          std::uint8_t port) {
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  // This checks both limits without wrapping: with 4,294,967,290 payload bytes already stored,
  // adding 10 more fails here and leaves both arrays untouched.
  if (bytes.size() > kMax || payload.size() > kMax - bytes.size()) return false;
  const Data data{static_cast<std::uint32_t>(payload.size()),
                  static_cast<std::uint32_t>(bytes.size())};
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  events.push_back(TimedEvent{data, offset, port});
  return true;
}

std::span<const std::uint8_t> EventList::data_bytes(const Data& data) const {
  // 64-bit sum: two u32 values cannot overflow it.
  const std::uint64_t end = std::uint64_t{data.payload_offset} + data.length;
  if (end > payload.size()) {
    fatal_index_out_of_bounds("data event payload range end", end, payload.size());
  }
  return std::span<const std::uint8_t>(payload).subspan(data.payload_offset, data.length);
}

void slice_events(const EventList& source, EventList& target, std::uint32_t from,
                  std::uint32_t to) {
  target.events.clear();
  target.payload.clear();
  for (const TimedEvent& event : source.events) {
    // This depends on the non-decreasing offset order: events before `from` are skipped, and the
    // first event at or past `to` ends the scan.
    if (event.offset < from) continue;
    if (event.offset >= to) break;
    TimedEvent copy = event;
    copy.offset = event.offset - from;
    if (const Data* data = std::get_if<Data>(&event.event)) {
      const std::span<const std::uint8_t> bytes = source.data_bytes(*data);
      // Capacity rather than size decides what fits, so the insert below never reallocates. A
      // dropped event does not stop the loop, so a smaller later Data event may still be copied.
      const std::size_t spare = target.payload.capacity() - target.payload.size();
      if (spare < bytes.size()) continue;
      // A target payload beyond 32-bit offsets could not be referred to; drop like a full one.
      if (target.payload.size() > std::numeric_limits<std::uint32_t>::max() - bytes.size()) {
        continue;
      }
      // The new offset points into the target's payload, where the bytes are about to be appended.
      copy.event = Data{static_cast<std::uint32_t>(target.payload.size()), data->length};
      target.payload.insert(target.payload.end(), bytes.begin(), bytes.end());
    }
    target.events.push_back(copy);
  }
}

}  // namespace kovra
