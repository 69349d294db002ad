/*
 * Turns user text into a channel filter and raw MIDI bytes into plug-in events, and empties the
 * shared queue into an event list. The cell that parse_midi_channel yields is what
 * midi_message_to_event compares against the low nibble of each status byte.
 */
#include "kovra-standalone/src/midi/midi_queue.hpp"

#include "platform/text/unicode.hpp"

namespace kovra::standalone {

std::optional<MidiChannel> parse_midi_channel(std::string_view text) {
  const std::string lowered = to_lower_ascii(trim_unicode_whitespace(text));
  if (lowered == "omni" || lowered == "all") return MidiChannel::omni();
  std::string_view digits = lowered;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
    if (number > 16) return std::nullopt;  // also stops long texts from overflowing
  }
  if (number < 1) return std::nullopt;
  // Shown channels 1 to 16 become cells 0 to 15: "+07" gives cell 6, "016" gives 15, "0" fails
  // just above.
  return MidiChannel::channel(static_cast<std::uint8_t>(number - 1));
}

std::optional<EventBody> midi_message_to_event(std::span<const std::uint8_t> message,
                                               std::uint8_t channel_filter) {
  if (message.empty()) return std::nullopt;
  const std::uint8_t status = message[0];
  // Only channel-voice status bytes pass; system messages and bare data bytes from running status
  // give no event.
  if (status < 0x80 || status > 0xEF) return std::nullopt;
  const auto channel = static_cast<std::uint8_t>(status & 0x0F);
  if (channel_filter != MidiChannel::kOmniCell && channel_filter != channel) return std::nullopt;
  // Channel pressure carries one data byte and the others carry two; program change is dropped
  // here outright.
  const std::size_t needed = (status & 0xF0) == 0xD0 ? 2 : 3;
  if ((status & 0xF0) == 0xC0 || message.size() < needed) return std::nullopt;
  const std::uint8_t b1 = message[1];
  const std::uint8_t b2 = needed == 3 ? message[2] : 0;
  switch (status & 0xF0) {
    case 0x80:
      return NoteOff{channel, b1, b2};
    case 0x90:
      // Velocity 0 is how much of the world's hardware says "note off".
      if (b2 == 0) return NoteOff{channel, b1, 0};
      return NoteOn{channel, b1, b2};
    case 0xA0:
      return PolyPressure{channel, b1, b2};
    case 0xB0:
      return ControlChange{channel, b1, b2};
    case 0xD0:
      return ChannelPressure{channel, b1};
    default:  // 0xE0
      // Joins the two 7-bit data bytes, low byte first: 0x00 then 0x40 gives 64 * 128 = 8192, the
      // centre.
      return PitchBend{channel, static_cast<std::uint16_t>((b2 & 0x7F) * 128 + (b1 & 0x7F))};
  }
}

// Every entry lands at offset 0, so events pushed during one block all reach the plug-in at the
// start of the next.
void MidiEventQueue::drain_into(EventList& events) {
  while (std::optional<MidiQueueEntry> entry = queue_.try_pop()) {
    events.push(TimedEvent{entry->event, 0, entry->port});
  }
}

}  // namespace kovra::standalone
