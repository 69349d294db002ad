// Timed events delivered to a plug-in with each block: MIDI, parameter changes, transport
// changes and variable-length data. A `TimedEvent` is a fixed-size plain value so it can travel
// through lock-free queues by copy; variable-length bytes live in the owning list's payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

namespace kovra {

// Transport state of one chunk; also the body of a `Transport` event.
struct TransportInfo {
  double tempo = 120.0;  // beats per minute
  std::int64_t position_samples = 0;
  double position_seconds = 0.0;
  double position_beats = 0.0;
  double bar_start_beats = 0.0;
  double loop_start_beats = 0.0;
  double loop_end_beats = 0.0;
  std::uint8_t time_sig_numerator = 4;
  std::uint8_t time_sig_denominator = 4;
  bool playing = false;
  bool recording = false;
  bool loop_active = false;

  friend bool operator==(const TransportInfo&, const TransportInfo&) = default;
};

struct NoteOn {
  std::uint8_t channel = 0;
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
  friend bool operator==(const NoteOn&, const NoteOn&) = default;
};
struct NoteOff {
  std::uint8_t channel = 0;
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
  friend bool operator==(const NoteOff&, const NoteOff&) = default;
};
struct PolyPressure {
  std::uint8_t channel = 0;
  std::uint8_t note = 0;
  std::uint8_t pressure = 0;
  friend bool operator==(const PolyPressure&, const PolyPressure&) = default;
};
struct ChannelPressure {
  std::uint8_t channel = 0;
  std::uint8_t pressure = 0;
  friend bool operator==(const ChannelPressure&, const ChannelPressure&) = default;
};
struct ControlChange {
  std::uint8_t channel = 0;
  std::uint8_t controller = 0;
  std::uint8_t value = 0;
  friend bool operator==(const ControlChange&, const ControlChange&) = default;
};
struct PitchBend {
  std::uint8_t channel = 0;
  std::uint16_t value = 8192;  // 14 bits: second data byte * 128 + first data byte
  friend bool operator==(const PitchBend&, const PitchBend&) = default;
};
// Kinds 6 to 18 are reserved so that the numbers of the later kinds stay fixed.
template <int N>
struct ReservedEvent {
  friend bool operator==(const ReservedEvent&, const ReservedEvent&) = default;
};
struct ParamChange {
  std::uint32_t id = 0;
  double value = 0.0;  // plain value, not normalised
  friend bool operator==(const ParamChange&, const ParamChange&) = default;
};
struct TargetedParamChange {
  std::uint32_t id = 0;
  std::int32_t target = -1;  // -1: the change has no particular target
  double value = 0.0;
  friend bool operator==(const TargetedParamChange&, const TargetedParamChange&) = default;
};
struct Transport {
  TransportInfo info;
  friend bool operator==(const Transport&, const Transport&) = default;
};
// Refers to the byte range [payload_offset, payload_offset + length) of the owning list's payload.
struct Data {
  std::uint32_t payload_offset = 0;
  std::uint32_t length = 0;
  friend bool operator==(const Data&, const Data&) = default;
};

// The kind number of an event is its position in this list of alternatives.
using EventBody =
    std::variant<NoteOn, NoteOff, PolyPressure, ChannelPressure, ControlChange, PitchBend,
                 ReservedEvent<6>, ReservedEvent<7>, ReservedEvent<8>, ReservedEvent<9>,
                 ReservedEvent<10>, ReservedEvent<11>, ReservedEvent<12>, ReservedEvent<13>,
                 ReservedEvent<14>, ReservedEvent<15>, ReservedEvent<16>, ReservedEvent<17>,
                 ReservedEvent<18>, ParamChange, TargetedParamChange, Transport, Data>;

enum class EventKind : std::uint8_t {
  NoteOn = 0,
  NoteOff = 1,
  PolyPressure = 2,
  ChannelPressure = 3,
  ControlChange = 4,
  PitchBend = 5,
  ParamChange = 19,
  TargetedParamChange = 20,
  Transport = 21,
  Data = 22,
};

struct TimedEvent {
  EventBody event;
  std::uint32_t offset = 0;  // frames from the start of the owning block or chunk
  std::uint8_t port = 0;     // MIDI input port; 0 for events made by the host or the plug-in

  EventKind kind() const { return static_cast<EventKind>(event.index()); }
  friend bool operator==(const TimedEvent&, const TimedEvent&) = default;
};

static_assert(std::is_trivially_copyable_v<TimedEvent>, "events are copied through queues");
static_assert(std::variant_size_v<EventBody> == 23);
static_assert(EventBody(ParamChange{}).index() == 19 && EventBody(Data{}).index() == 22);

// The events of one block or chunk, in non-decreasing offset order. Lists are reused from block
// to block: `clear` keeps the capacity of both arrays.
struct EventList {
  std::vector<TimedEvent> events;
  std::vector<std::uint8_t> payload;

  EventList() = default;
  // Reserves room up front so that the audio thread does not allocate for ordinary blocks.
  EventList(std::size_t event_capacity, std::size_t payload_capacity);

  void clear();
  void push(const TimedEvent& event) { events.push_back(event); }
  // Appends `bytes` to the payload and a `Data` event referring to them. Returns false (and
  // changes nothing) when the payload would exceed what a 32-bit offset can address.
  bool push_data(std::span<const std::uint8_t> bytes, std::uint32_t offset, std::uint8_t port = 0);
  // The bytes of a `Data` event of this list; a range outside the payload is a fatal error.
  std::span<const std::uint8_t> data_bytes(const Data& data) const;
};

// Fills `target` with the events of `source` whose offsets lie in [from, to), rebased to `from`.
// Data bytes are copied only into the target's spare payload capacity: an event that does not fit
// is dropped, because the target's payload must never grow on the audio thread.
void slice_events(const EventList& source, EventList& target, std::uint32_t from, std::uint32_t to);

}  // namespace kovra
