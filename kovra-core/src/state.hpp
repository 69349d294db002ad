// The plug-in state blob ("OAST", version 1): parameter values as (id, plain value) pairs guarded
// by a 64-bit plug-in identity, then two free-form byte sections. All integers little-endian,
// no padding:
//   "OAST" | u32 version | u64 identity | u32 count | count x (u32 id, f64 value)
//   | u64 a | a bytes extra state | u64 b | b bytes second section
// Preset files and launch state files carry it, so the layout never changes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-core/src/params.hpp"

namespace kovra {

inline constexpr std::uint32_t kStateVersion = 1;

struct PluginState {
  std::vector<ParamValue> entries;  // in blob order
  // Absent when the blob holds an extra state of length 0.
  std::optional<std::vector<std::uint8_t>> extra_state;
  std::vector<std::uint8_t> second_section;
  friend bool operator==(const PluginState&, const PluginState&) = default;
};

enum class StateReadStatus : std::uint8_t {
  Ok,
  BadMagic,
  UnsupportedVersion,
  Truncated,
  IdentityMismatch,
};

struct StateReadResult {
  StateReadStatus status = StateReadStatus::Truncated;
  PluginState state;           // filled for Ok and IdentityMismatch
  std::uint32_t version = 0;   // the version read, for UnsupportedVersion
  std::uint64_t identity = 0;  // the identity found, for Ok and IdentityMismatch

  bool ok() const { return status == StateReadStatus::Ok; }
  // Human-readable reason for a failed read ("" when it succeeded).
  std::string message() const;
};

// Builds a blob. `ids` and `values` pair up by index; lists of different lengths or more than
// 2^32 - 1 entries are a caller bug and stop the program.
std::vector<std::uint8_t> state_write(std::uint64_t identity, std::span<const std::uint32_t> ids,
                                      std::span<const double> values,
                                      std::span<const std::uint8_t> extra_state,
                                      std::span<const std::uint8_t> second_section);
// The same from (id, value) pairs.
std::vector<std::uint8_t> state_write(std::uint64_t identity, std::span<const ParamValue> entries,
                                      std::span<const std::uint8_t> extra_state,
                                      std::span<const std::uint8_t> second_section);

// Parses a blob from outside input. Never trusts a length field beyond the bytes present, and
// never reserves more entries than the blob can hold.
StateReadResult state_read(std::span<const std::uint8_t> blob, std::uint64_t expected_identity);

}  // namespace kovra
