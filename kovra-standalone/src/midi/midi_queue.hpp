// MIDI events on their way to the plug-in: the channel filter, the conversion of one MIDI
// message into an event, and the queue that MIDI connections and the computer keyboard fill and
// the output callback empties at every block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kovra-core/src/events.hpp"
#include "platform/concurrency/mpmc_queue.hpp"

namespace kovra::standalone {

// The channel filter: every channel (omni) or one channel, 0 to 15 (shown as 1 to 16). Shared as
// one byte cell holding cell(): 255 for omni, else the channel.
class MidiChannel {
 public:
  static constexpr std::uint8_t kOmniCell = 255;

  static constexpr MidiChannel omni() { return MidiChannel(kOmniCell); }
  // c must be 0 to 15.
  static constexpr MidiChannel channel(std::uint8_t c) { return MidiChannel(c); }

  constexpr bool is_omni() const { return cell_ == kOmniCell; }
  constexpr std::uint8_t cell() const { return cell_; }

  friend bool operator==(const MidiChannel&, const MidiChannel&) = default;

 private:
  explicit constexpr MidiChannel(std::uint8_t cell) : cell_(cell) {}
  std::uint8_t cell_;
};

// "omni" or "all" (any letter case), or a channel 1 to 16 in decimal with an optional "+" and
// leading zeros, white space around it allowed. nullopt for anything else.
std::optional<MidiChannel> parse_midi_channel(std::string_view text);

// The event one complete MIDI message makes, or nullopt when it makes none: not a channel
// message (data bytes, SysEx, real-time), a program change, a message on a channel the filter
// (a cell value of MidiChannel) does not pass, or one too short for its status.
std::optional<EventBody> midi_message_to_event(std::span<const std::uint8_t> message,
                                               std::uint8_t channel_filter);

struct MidiQueueEntry {
  EventBody event;
  std::uint8_t port = 0;  // plug-in MIDI input port it arrived on; 0 for the computer keyboard
};

// Lock-free, bounded, any number of producers. Entries carry no time: the consumer delivers
// them with the next block it processes. Shared between producers and the output callback
// through std::shared_ptr.
class MidiEventQueue {
 public:
  static constexpr std::size_t kCapacity = 256;

  MidiEventQueue() : queue_(kCapacity) {}

  // Never blocks and never fails: when kCapacity entries are pending the oldest is dropped, so
  // a burst that outruns the audio thread keeps its most recent events.
  void push(const EventBody& event, std::uint8_t port) noexcept {
    queue_.force_push(MidiQueueEntry{event, port});
  }

  std::optional<MidiQueueEntry> try_pop() noexcept { return queue_.try_pop(); }

  // Moves every pending entry to the end of `events`, each as a TimedEvent at offset 0 with its
  // port. For the output callback; the list grows when a burst exceeds its capacity.
  void drain_into(EventList& events);

 private:
  MpmcQueue<MidiQueueEntry> queue_;
};

}  // namespace kovra::standalone
