/*
 * Writes and parses the state blob laid out in the header. The writers emit the header, fixed-size
 * entries and two length-prefixed sections into one vector reserved in advance. state_read checks
 * the magic, version and size, then walks the same fields in order and returns a failure status at
 * the first short read. It compares the identity only after the whole blob has parsed.
 */
#include "kovra-core/src/state.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "kovra-core/src/fatal.hpp"

namespace kovra {
namespace {

constexpr std::uint8_t kMagic[4] = {'O', 'A', 'S', 'T'};
// 4 magic + 4 version + 8 identity + 4 count.
constexpr std::uint64_t kHeaderSize = 20;
// A 4-byte id plus an 8-byte double.
constexpr std::uint64_t kEntrySize = 12;

template <typename T>
void put_le(std::vector<std::uint8_t>& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // Least significant byte first; the cast keeps only the low byte of each shifted value.
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// Reads a little-endian integer at `pos`; the caller has checked that the bytes are there.
template <typename T>
T get_le(std::span<const std::uint8_t> in, std::uint64_t pos) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // Each byte is cast to T before shifting, so a u64 shift of up to 56 bits happens at 64-bit
    // width rather than at int width.
    value |= static_cast<T>(static_cast<T>(in[pos + i]) << (8 * i));
  }
  return value;
}

void put_section(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  // Every section is prefixed with its u64 length, even when it is empty, so a reader finds both
  // length fields.
  put_le<std::uint64_t>(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Starts a blob of `count` entries, with room for all of it.
std::vector<std::uint8_t> write_header(std::uint64_t identity, std::size_t count,
                                       std::size_t section_bytes) {
  // The count field is u32, so a count of 2^32 would wrap to 0 and give a blob whose entries
  // cannot be read back.
  if (count > std::numeric_limits<std::uint32_t>::max()) {
    fatal_error("state blob: " + std::to_string(count) + " entries do not fit a 32-bit count");
  }
  std::vector<std::uint8_t> out;
  // The extra 16 bytes are the two section length prefixes, so the vector never reallocates while
  // it is filled.
  out.reserve(kHeaderSize + count * kEntrySize + 16 + section_bytes);
  for (const std::uint8_t byte : kMagic) out.push_back(byte);
  put_le<std::uint32_t>(out, kStateVersion);
  put_le<std::uint64_t>(out, identity);
  put_le<std::uint32_t>(out, static_cast<std::uint32_t>(count));
  return out;
}

void put_entry(std::vector<std::uint8_t>& out, std::uint32_t id, double value) {
  put_le<std::uint32_t>(out, id);
  // bit_cast stores the double's exact bit pattern, so NaN payloads and -0.0 survive a round trip.
  put_le<std::uint64_t>(out, std::bit_cast<std::uint64_t>(value));
}

// Leaves the state empty and the identity and version at 0.
StateReadResult failure(StateReadStatus status) {
  StateReadResult result;
  result.status = status;
  return result;
}

}  // namespace

std::string StateReadResult::message() const {
  switch (status) {
    case StateReadStatus::Ok:
      return "";
    case StateReadStatus::BadMagic:
      return "not a plug-in state (wrong magic)";
    case StateReadStatus::UnsupportedVersion:
      return "unsupported plug-in state version " + std::to_string(version);
    case StateReadStatus::Truncated:
      return "plug-in state is truncated";
    case StateReadStatus::IdentityMismatch:
      return "plug-in state belongs to another plug-in";
  }
  // Reached only for a status value outside the enum.
  return "unknown plug-in state error";
}

std::vector<std::uint8_t> state_write(std::uint64_t identity, std::span<const std::uint32_t> ids,
                                      std::span<const double> values,
                                      std::span<const std::uint8_t> extra_state,
                                      std::span<const std::uint8_t> second_section) {
  // Entries pair up by index, so lists of different lengths cannot form a blob.
  if (ids.size() != values.size()) {
    fatal_error("state blob: " + std::to_string(ids.size()) + " ids but " +
                std::to_string(values.size()) + " values");
  }
  std::vector<std::uint8_t> out =
      write_header(identity, ids.size(), extra_state.size() + second_section.size());
  for (std::size_t i = 0; i < ids.size(); ++i) put_entry(out, ids[i], values[i]);
  put_section(out, extra_state);
  put_section(out, second_section);
  return out;
}

std::vector<std::uint8_t> state_write(std::uint64_t identity, std::span<const ParamValue> entries,
                                      std::span<const std::uint8_t> extra_state,
                                      std::span<const std::uint8_t> second_section) {
  std::vector<std::uint8_t> out =
      write_header(identity, entries.size(), extra_state.size() + second_section.size());
  for (const ParamValue& entry : entries) put_entry(out, entry.id, entry.value);
  put_section(out, extra_state);
  put_section(out, second_section);
  return out;
}

StateReadResult state_read(std::span<const std::uint8_t> blob, std::uint64_t expected_identity) {
  const std::uint64_t size = blob.size();
  // The size check of 8 bytes also makes the version at offset 4 readable. An unsupported version
  // is therefore reported even for a blob shorter than the full header.
  if (size < 8 || !std::equal(std::begin(kMagic), std::end(kMagic), blob.begin())) {
    return failure(StateReadStatus::BadMagic);
  }
  if (const auto version = get_le<std::uint32_t>(blob, 4); version != kStateVersion) {
    StateReadResult result = failure(StateReadStatus::UnsupportedVersion);
    result.version = version;
    return result;
  }
  if (size < kHeaderSize) return failure(StateReadStatus::Truncated);

  StateReadResult result;
  result.identity = get_le<std::uint64_t>(blob, 8);
  const std::uint64_t count = get_le<std::uint32_t>(blob, 16);
  // The count is outside input: reserve only what the bytes present could hold.
  result.state.entries.reserve(std::min(count, (size - kHeaderSize) / kEntrySize));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t pos = kHeaderSize + kEntrySize * i;
    // A truncated entry discards the entries already read, because failure returns an empty state.
    if (pos + kEntrySize > size) return failure(StateReadStatus::Truncated);
    result.state.entries.push_back(ParamValue{
        get_le<std::uint32_t>(blob, pos),
        std::bit_cast<double>(get_le<std::uint64_t>(blob, pos + 4)),
    });
  }

  // count < 2^32, so pos stays far below 2^64 and every sum below is checked against `size`.
  std::uint64_t pos = kHeaderSize + kEntrySize * count;
  // pos <= size holds here: with count 0, pos is 20 and size >= 20; otherwise the last entry fit.
  // So the subtraction cannot wrap. The extra-state length is required.
  if (size - pos < 8) return failure(StateReadStatus::Truncated);
  const std::uint64_t extra_length = get_le<std::uint64_t>(blob, pos);
  pos += 8;
  // A length of 0 leaves extra_state as an empty optional, as the header's rule says.
  if (extra_length > 0) {
    if (extra_length > size - pos) return failure(StateReadStatus::Truncated);
    const auto bytes = blob.subspan(pos, extra_length);
    result.state.extra_state.emplace(bytes.begin(), bytes.end());
    pos += extra_length;
  }
  // The second section is optional: fewer than 8 remaining bytes are ignored and second_section
  // stays empty. Any bytes after the second section are ignored as well.
  if (size - pos >= 8) {
    const std::uint64_t second_length = get_le<std::uint64_t>(blob, pos);
    pos += 8;
    if (second_length > size - pos) return failure(StateReadStatus::Truncated);
    const auto bytes = blob.subspan(pos, second_length);
    result.state.second_section.assign(bytes.begin(), bytes.end());
  }

  // An identity mismatch is reported only after a complete parse, so the caller still receives the
  // entries and sections.
  result.status = result.identity == expected_identity ? StateReadStatus::Ok
                                                       : StateReadStatus::IdentityMismatch;
  return result;
}

}  // namespace kovra
