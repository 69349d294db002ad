// Builds RIFF/WAVE files chunk by chunk for WAV tests, with whatever sizes and fields a test
// (or a hostile file) chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace quorvane::testing {

// All numbers are written low byte first; the RIFF size stays 0 unless a test writes the bytes
// itself.
struct RiffBuilder {
  std::vector<std::byte> bytes;
  RiffBuilder() { id("RIFF").u32(0).id("WAVE"); }
  RiffBuilder& id(const char* four) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::byte>(four[i]));
    return *this;
  }
  RiffBuilder& u16(unsigned v) {
    // Only the low 16 bits count: u16(0x1234) pushes 0x34 then 0x12.
    for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  RiffBuilder& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  RiffBuilder& raw(std::initializer_list<int> values) {
    for (int v : values) bytes.push_back(static_cast<std::byte>(v));
    return *this;
  }
  RiffBuilder& pcm_fmt(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits,
                       unsigned block_align) {
    // A 16-byte fmt body whose byte rate is rate * block_align, e.g. 48000 * 4 = 192000.
    return id("fmt ")
        .u32(16)
        .u16(tag)
        .u16(channels)
        .u32(rate)
        .u32(rate * block_align)
        .u16(block_align)
        .u16(bits);
  }
  RiffBuilder& extensible_fmt(unsigned channels, unsigned container, unsigned valid,
                              std::uint32_t code) {
    // Block align in bytes: 2 channels of a 24-bit container give 6.
    const unsigned align = channels * container / 8;
    id("fmt ").u32(40).u16(0xFFFE).u16(channels).u32(48000).u32(48000 * align).u16(align);
    // Extension size 22, valid bits, channel mask 3, then `code` as the first four bytes of the
    // sub-format; raw() appends its other twelve.
    u16(container).u16(22).u16(valid).u32(3).u32(code);
    return raw({0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  }
  RiffBuilder& data(std::initializer_list<int> payload) {
    // The size is the payload's count, and no pad byte follows an odd size.
    id("data").u32(static_cast<std::uint32_t>(payload.size()));
    return raw(payload);
  }
  RiffBuilder& data(const std::vector<std::byte>& payload) {
    id("data").u32(static_cast<std::uint32_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
  }
};

}  // namespace quorvane::testing
