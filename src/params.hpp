// The recorder's four parameters and its implementation of the framework's `Params` interface.
// Current values are atomic cells: the editor, the host and the audio thread read and write them
// without locks, and a reader sees either the old or the new value.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-core/src/buffer.hpp"
#include "kovra-core/src/params.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"
#include "src/meters.hpp"

namespace quorvane {

struct RecorderShared;

inline constexpr std::uint32_t kBufferLengthId = 0;
inline constexpr std::uint32_t kRecordPauseId = 1;
inline constexpr std::uint32_t kAuditionId = 2;
inline constexpr std::uint32_t kAuditionLoopId = 3;

inline constexpr std::array<std::string_view, 5> kBufferLengthTexts = {"1 min", "2 min", "5 min",
                                                                       "10 min", "20 min"};
// Ring length selected by each "Buffer Length" choice.
inline constexpr std::array<std::uint32_t, 5> kBufferLengthSeconds = {60, 120, 300, 600, 1200};
inline constexpr std::uint32_t kMaxBufferLengthIndex =
    static_cast<std::uint32_t>(kBufferLengthTexts.size() - 1);
inline constexpr std::uint32_t kDefaultBufferLengthIndex = 1;  // "2 min"

struct ChoiceParam {
  kovra::ParamInfo info;
  std::atomic<std::uint32_t> value;
};

struct BoolParam {
  kovra::ParamInfo info;
  std::atomic<bool> value;
};

// The stored "Buffer Length" index for a plain value: rounded half away from zero, NaN and
// negatives to 0, then limited to the last choice.
std::uint32_t buffer_length_index_from_plain(double plain);
// A switch is on for plain values above 0.5 (NaN is off).
bool switch_from_plain(double plain);

class RecorderParams final : public kovra::Params {
 public:
  static constexpr std::array<std::uint32_t, 2> kMeterIds = {kInputPeakMeter, kOutputPeakMeter};

  RecorderParams();  // every parameter at its default

  ChoiceParam buffer_length;
  BoolParam record_pause;
  BoolParam audition;
  BoolParam audition_loop;
  // The recorder's state shared with the editor and background jobs, reached through the
  // parameters by everyone who holds them.
  std::shared_ptr<RecorderShared> shared;

  std::vector<kovra::ParamInfo> param_infos() const override;
  void collect_param_infos(std::vector<kovra::ParamInfo>& out) const override;
  std::size_t param_count() const override { return 4; }
  std::span<const std::uint32_t> meter_ids() const override { return kMeterIds; }
  std::optional<double> get_normalized(std::uint32_t id) const override;
  void set_normalized(std::uint32_t id, double normalized) override;
  double set_normalized_get_plain(std::uint32_t id, double normalized) override;
  double set_normalized_get_normalized(std::uint32_t id, double normalized) override;
  std::optional<double> get_plain(std::uint32_t id) const override;
  void set_plain(std::uint32_t id, double plain) override;
  std::optional<std::string> format_param_value(std::uint32_t id, double plain) const override;
  std::optional<double> parse_param_text(std::uint32_t id, std::string_view text) const override;
  std::vector<kovra::ParamValue> param_ids_and_values() const override;
  void set_plain_values(std::span<const kovra::ParamValue> values) override;
  std::vector<std::uint8_t> extra_state() const override { return {}; }
  void load_extra_state(std::span<const std::uint8_t> /*bytes*/) override {}
  void validate_param_ids() const override;

  // Plain value of each id in `ids`; every id must name one of the four parameters.
  std::vector<double> param_values_by_id(std::span<const std::uint32_t> ids) const;

 private:
  const kovra::ParamInfo* info(std::uint32_t id) const;
};

// A parameter set with defaults, its ids validated, sharing a new recorder state (made with the
// recorder: dsp/recorder.cpp).
std::shared_ptr<RecorderParams> params_new();

// Current plain value of a parameter, 0.0 for an id that names none.
double read_param(const RecorderParams& params, std::uint32_t id);
// `read_param` as a process context's parameter reader; `params` must outlive its use.
kovra::ParamReader param_reader(const RecorderParams& params);

}  // namespace quorvane
