#include "platform/midi/midi_parser.hpp"

namespace kovra {

std::size_t midi_message_length(std::uint8_t status) {
  if (status < 0x80) return 0;
  if (status < 0xC0) return 3;  // note off/on, poly pressure, control change
  if (status < 0xE0) return 2;  // program change, channel pressure
  if (status < 0xF0) return 3;  // pitch bend
  switch (status) {
    case 0xF1:  // time code quarter frame
    case 0xF3:  // song select
      return 2;
    case 0xF2:  // song position
      return 3;
    case 0xF6:  // tune request
      return 1;
    default:
      return status >= 0xF8 ? 1 : 0;  // real-time bytes; SysEx and undefined bytes have none
  }
}

void MidiByteParser::reset() {
  have_ = 0;
  need_ = 0;
  running_status_ = 0;
  sysex_length_ = 0;
  in_sysex_ = false;
  sysex_overflow_ = false;
}

std::span<const std::uint8_t> MidiByteParser::push(std::uint8_t byte) {
  if (byte >= 0xF8) {
    // Real-time bytes may sit inside any other message and leave its state alone.
    realtime_ = byte;
    return {&realtime_, 1};
  }
  return byte >= 0x80 ? push_status(byte) : push_data(byte);
}

std::span<const std::uint8_t> MidiByteParser::push_status(std::uint8_t status) {
  if (in_sysex_) {
    in_sysex_ = false;
    if (status == 0xF7) {
      sysex_[sysex_length_++] = status;  // push_data always leaves room for the end byte
      if (sysex_overflow_) return {};
      return {sysex_.data(), sysex_length_};
    }
    // Any other status ends an unterminated SysEx, which is dropped, and then counts itself.
  }
  have_ = 0;  // a status byte in the middle of a message abandons that message
  if (status == 0xF0) {
    running_status_ = 0;
    in_sysex_ = true;
    sysex_overflow_ = false;
    sysex_[0] = status;
    sysex_length_ = 1;
    return {};
  }
  const std::size_t length = midi_message_length(status);
  // Only channel messages set a running status; every system common byte cancels it.
  running_status_ = status < 0xF0 ? status : 0;
  if (length == 0) return {};
  message_[0] = status;
  if (length == 1) return {message_.data(), 1};
  have_ = 1;
  need_ = length;
  return {};
}

std::span<const std::uint8_t> MidiByteParser::push_data(std::uint8_t data) {
  if (in_sysex_) {
    if (sysex_length_ + 1 < sysex_.size()) {
      sysex_[sysex_length_++] = data;
    } else {
      sysex_overflow_ = true;
    }
    return {};
  }
  if (have_ == 0) {
    if (running_status_ == 0) return {};  // a data byte with no status to belong to
    message_[0] = running_status_;
    have_ = 1;
    need_ = midi_message_length(running_status_);
  }
  message_[have_++] = data;
  if (have_ < need_) return {};
  have_ = 0;
  return {message_.data(), need_};
}

}  // namespace kovra
