// The framework's parameter interface: how a plug-in describes its parameters (`ParamInfo`), the
// conversions between normalised (0 to 1) and plain values, and the `Params` operations through
// which a host and an editor reach a parameter set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovra {

// Flag bit of `ParamInfo::flags`: a host ends a processing chunk at a change event of a parameter
// with this bit.
inline constexpr std::uint32_t kParamFlagSampleAccurate = 0x10;

// Every parameter of this framework is stepped: its plain values are the integers min to max.
struct ParamRange {
  std::int32_t min = 0;
  std::int32_t max = 1;
  friend bool operator==(const ParamRange&, const ParamRange&) = default;
};

// How a parameter is shown: a list of named choices (plain value = index) or an on/off switch.
enum class ParamKind : std::uint8_t { Choice, Boolean };

struct ParamInfo {
  ParamRange range;
  std::string name;
  std::string short_name;
  std::string unit;
  double default_plain = 0.0;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  ParamKind kind = ParamKind::Choice;
  friend bool operator==(const ParamInfo&, const ParamInfo&) = default;
};

// A parameter id with a plain value.
struct ParamValue {
  std::uint32_t id = 0;
  double value = 0.0;
  friend bool operator==(const ParamValue&, const ParamValue&) = default;
};

// Normalised -> plain: the normalised value is clamped to [0, 1] (NaN counts as 0), scaled onto
// the range and rounded half away from zero, so the result is always one of the range's steps.
double normalized_to_plain(ParamRange range, double normalized);
// Plain -> normalised: the plain value is clamped to the range (NaN counts as its minimum).
double plain_to_normalized(ParamRange range, double plain);

// Stops the program when two parameters share an id, two meters share an id, or a meter id is
// also a parameter id: such a set cannot be addressed and no host could recover from it.
void validate_param_ids(std::span<const ParamInfo> params, std::span<const std::uint32_t> meters);

// The operations a parameter set offers, in their fixed slot order. Ids that name no parameter
// are answered with `std::nullopt` or 0.0 and change nothing. Setters may be called from any
// thread; implementations keep their values in atomic cells.
class Params {
 public:
  virtual ~Params() = default;

  virtual std::vector<ParamInfo> param_infos() const = 0;                    // 0
  virtual void collect_param_infos(std::vector<ParamInfo>& out) const = 0;   // 1
  virtual std::size_t param_count() const = 0;                               // 2
  virtual std::span<const std::uint32_t> meter_ids() const = 0;              // 3
  virtual std::optional<double> get_normalized(std::uint32_t id) const = 0;  // 4
  virtual void set_normalized(std::uint32_t id, double normalized) = 0;      // 5
  // Sets, then returns the new plain value; 0.0 for an unknown id.
  virtual double set_normalized_get_plain(std::uint32_t id, double normalized) = 0;  // 6
  // Sets, then returns the new normalised value; 0.0 for an unknown id.
  virtual double set_normalized_get_normalized(std::uint32_t id, double normalized) = 0;  // 7
  virtual std::optional<double> get_plain(std::uint32_t id) const = 0;                    // 8
  virtual void set_plain(std::uint32_t id, double plain) = 0;                             // 9
  virtual std::optional<std::string> format_param_value(std::uint32_t id,
                                                        double plain) const = 0;  // 10
  virtual std::optional<double> parse_param_text(std::uint32_t id,
                                                 std::string_view text) const = 0;  // 11
  // Notifications a parameter set may react to; by default they do nothing.
  virtual void param_changed(std::uint32_t /*id*/) {}  // 12
  virtual void params_reloaded() {}                    // 13
  // Every parameter id in declaration order with its plain value (what a saved state holds).
  virtual std::vector<ParamValue> param_ids_and_values() const = 0;  // 14
  // Applies each pair as `set_plain` would; unknown ids and values that are not finite (no
  // saved state holds them, and no rounding gives them a meaning) are skipped.
  virtual void set_plain_values(std::span<const ParamValue> values) = 0;  // 15
  // State the plug-in keeps beyond its parameters, stored beside them in a state blob.
  virtual std::vector<std::uint8_t> extra_state() const = 0;               // 16
  virtual void load_extra_state(std::span<const std::uint8_t> bytes) = 0;  // 17
  virtual void validate_param_ids() const = 0;                             // 18
};

}  // namespace kovra
