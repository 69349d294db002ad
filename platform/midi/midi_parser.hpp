// MidiByteParser: turns a raw MIDI byte stream into complete messages.
//
// Wire MIDI may omit a repeated channel status byte (running status), interleave one-byte
// real-time messages anywhere (even inside another message), and carry System Exclusive
// messages of any length. Consumers of the MIDI layer want none of that: they get one call per
// complete message, always starting with its status byte. The parser keeps a fixed buffer, so
// feeding it never allocates and it can run on a device's handler thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kovra {

class MidiByteParser {
 public:
  // Longest System Exclusive message delivered, F0 and F7 included. A longer one is dropped
  // whole: a cut-off SysEx would be a different, corrupt message.
  static constexpr std::size_t kMaxSysexBytes = 512;

  // Feeds bytes; calls sink(std::span<const std::uint8_t>) once per complete message, in order.
  template <typename Sink>
  void feed(std::span<const std::uint8_t> bytes, Sink&& sink) {
    for (const std::uint8_t byte : bytes) {
      const std::span<const std::uint8_t> message = push(byte);
      if (!message.empty()) sink(message);
    }
  }

  // Forgets any partial message and the running status.
  void reset();

 private:
  // Takes one byte; returns the message it completes, or an empty span.
  std::span<const std::uint8_t> push(std::uint8_t byte);
  std::span<const std::uint8_t> push_status(std::uint8_t status);
  std::span<const std::uint8_t> push_data(std::uint8_t data);

  std::array<std::uint8_t, 3> message_{};
  std::size_t have_ = 0;  // bytes of message_ filled, status included; 0 = no message open
  std::size_t need_ = 0;  // total length of the open message
  std::uint8_t running_status_ = 0;  // channel status for data bytes that come without one
  std::uint8_t realtime_ = 0;        // storage of the one-byte message returned last

  std::array<std::uint8_t, kMaxSysexBytes> sysex_{};
  std::size_t sysex_length_ = 0;
  bool in_sysex_ = false;
  bool sysex_overflow_ = false;
};

// Length in bytes, status included, of the message a status byte opens; 0 for a byte that is
// not a status byte or opens a message of unknown length (SysEx, undefined system bytes).
std::size_t midi_message_length(std::uint8_t status);

}  // namespace kovra
