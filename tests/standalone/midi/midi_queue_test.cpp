// ctest-labels: unit tsan
#include "kovra-standalone/src/midi/midi_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kovra::standalone {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ParseMidiChannel, AcceptsOmniWordsAndChannelsOneToSixteen) {
  // Whitespace is trimmed, the omni words ignore case, one leading plus and leading zeros are
  // allowed, and channels 1 to 16 map to 0 to 15. "265" matters because truncating it to 8 bits
  // gives 9, a valid channel, so a narrowing parse would wrongly accept it.
  const std::vector<std::pair<std::string, std::optional<MidiChannel>>> cases{
      {"omni", MidiChannel::omni()},
      {" ALL\t", MidiChannel::omni()},
      {"Omni", MidiChannel::omni()},
      {"1", MidiChannel::channel(0)},
      {"16", MidiChannel::channel(15)},
      {"+10", MidiChannel::channel(9)},
      {"0010", MidiChannel::channel(9)},
      {" 7 ", MidiChannel::channel(6)},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"0", std::nullopt},
      {"17", std::nullopt},
      {"256", std::nullopt},
      {"265", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"1.0", std::nullopt},
      {"1 0", std::nullopt},
      {"omni1", std::nullopt},
      {"０１", std::nullopt},  // full-width digits are not decimal digits here
  };
  // The input is printed in quotes so that failing blank or whitespace cases can be told apart.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_midi_channel(text), expected) << '"' << text << '"';
  }
}

TEST(MidiMessageToEvent, ConvertsChannelMessages) {
  // An omni filter lets every channel through, so these cases test decoding alone.
  constexpr std::uint8_t kOmni = MidiChannel::kOmniCell;
  // The high nibble picks the kind and the low nibble the channel: 0x9F is NoteOn on channel 15.
  // Pitch bend is LSB plus MSB times 128: {0x00, 0x40} gives 64*128 = 8192, the centre, and {0x7F,
  // 0x7F} gives 16383.
  const std::vector<std::pair<Bytes, std::optional<EventBody>>> cases{
      {{0x90, 60, 100}, NoteOn{0, 60, 100}},
      {{0x9F, 61, 1}, NoteOn{15, 61, 1}},
      {{0x93, 60, 0}, NoteOff{3, 60, 0}},  // velocity 0 means note off
      {{0x82, 60, 64}, NoteOff{2, 60, 64}},
      {{0xA1, 62, 33}, PolyPressure{1, 62, 33}},
      {{0xB0, 7, 127}, ControlChange{0, 7, 127}},
      {{0xD4, 90}, ChannelPressure{4, 90}},
      {{0xE0, 0x00, 0x40}, PitchBend{0, 8192}},
      {{0xE5, 0x7F, 0x7F}, PitchBend{5, 16383}},
      {{0xE0, 0x00, 0x00}, PitchBend{0, 0}},
      {{0xE0, 0xFF, 0xFF}, PitchBend{0, 16383}},  // only pitch bend masks its data bytes
      {{0xC0, 5}, std::nullopt},                  // program change
      {{0xF0, 0x7E, 0xF7}, std::nullopt},         // SysEx
      {{0xF8}, std::nullopt},                     // clock
      {{0xFE}, std::nullopt},                     // active sensing
      {{0xF2, 1, 2}, std::nullopt},               // song position
      {{0x40, 0x40}, std::nullopt},               // data bytes
      {{0x90, 60}, std::nullopt},                 // too short
      {{0xD0}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(midi_message_to_event(bytes, kOmni), expected) << testing::PrintToString(bytes);
  }
}

// Every filter setting against every message channel, for every kind of channel message.
TEST(MidiMessageToEvent, ChannelFilterPassesOmniOrTheOneChannel) {
  // Seventeen settings: the omni cell, then channels 0 to 15.
  std::vector<std::uint8_t> filters{MidiChannel::kOmniCell};
  for (std::uint8_t c = 0; c < 16; ++c) filters.push_back(c);
  for (const std::uint8_t filter : filters) {
    for (std::uint8_t c = 0; c < 16; ++c) {
      // Program change is left out because it never converts. Channel pressure is sent with a
      // spare third byte and is still expected to convert.
      for (const int kind : {0x80, 0x90, 0xA0, 0xB0, 0xD0, 0xE0}) {
        const Bytes message{static_cast<std::uint8_t>(kind | c), 60, 100};
        const bool passes = filter == MidiChannel::kOmniCell || filter == c;
        EXPECT_EQ(midi_message_to_event(message, filter).has_value(), passes)
            << "filter " << int{filter} << " message " << testing::PrintToString(message);
      }
    }
  }
}

TEST(MidiEventQueue, OverflowKeepsTheNewest256InOrder) {
  MidiEventQueue queue;
  // Three hundred pushes into a queue of 256 drop the oldest 44, so drained event k must be push
  // k+44. For k=0 that is i=44: ControlChange{0, 0, 44} on port 44%3 = 2.
  for (int i = 0; i < 300; ++i) {
    // Splitting i into i/128 and i%128 keeps both bytes within 7 bits and makes each of the 300
    // events distinct.
    queue.push(
        ControlChange{0, static_cast<std::uint8_t>(i / 128), static_cast<std::uint8_t>(i % 128)},
        static_cast<std::uint8_t>(i % 3));
  }
  EventList block(512, 0);
  queue.drain_into(block);
  ASSERT_EQ(block.events.size(), MidiEventQueue::kCapacity);
  for (std::size_t k = 0; k < block.events.size(); ++k) {
    const int i = static_cast<int>(k) + 300 - 256;
    const TimedEvent& event = block.events[k];
    // Queued events come out with offset 0.
    EXPECT_EQ(event.offset, 0u);
    EXPECT_EQ(event.port, i % 3);
    EXPECT_EQ(event.event, EventBody(ControlChange{0, static_cast<std::uint8_t>(i / 128),
                                                   static_cast<std::uint8_t>(i % 128)}));
  }
  // One drain empties the queue completely.
  EXPECT_FALSE(queue.try_pop().has_value());
}

// Producers (connections and the computer keyboard) race one consumer (the output callback):
// nothing beyond the capacity is ever pending, and each producer's events stay in order.
TEST(MidiEventQueue, ManyProducersOneConsumer) {
  MidiEventQueue queue;
  // Four producers of 20000 events each far exceed the capacity, so drops are certain while the
  // consumer runs.
  constexpr int kProducers = 4;
  constexpr int kEach = 20000;
  std::atomic<int> running{kProducers};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        // The value is the producer's sequence number and the port is its id, which lets the
        // consumer check order per producer.
        queue.push(PitchBend{0, static_cast<std::uint16_t>(i)}, static_cast<std::uint8_t>(p));
      }
      running.fetch_sub(1);
    });
  }
  std::vector<int> last(kProducers, -1);
  std::size_t received = 0;
  EventList block(MidiEventQueue::kCapacity, 0);
  for (bool more = true; more;) {
    // `running` is read before draining. Once it reads 0, every push has already happened, so this
    // last drain collects the rest and the loop then stops.
    more = running.load() > 0;
    // Cleared each round so the block holds only this drain's events.
    block.clear();
    queue.drain_into(block);
    for (const TimedEvent& event : block.events) {
      const int value = std::get<PitchBend>(event.event).value;
      // Values must rise strictly per port: events may be dropped, but never reordered or
      // repeated.
      EXPECT_GT(value, last[event.port]);
      last[event.port] = value;
    }
    received += block.events.size();
  }
  for (std::thread& t : producers) t.join();
  EXPECT_GT(received, 0u);
  // Drops make any count from 1 up to the 80000 pushed acceptable.
  EXPECT_LE(received, static_cast<std::size_t>(kProducers * kEach));
}

}  // namespace
}  // namespace kovra::standalone
