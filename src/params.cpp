/*
 * Implements the recorder's parameter set: each parameter's metadata is built once by choice_info
 * or bool_info, and its current value lives in an atomic cell read and written with relaxed
 * ordering. Every write, whether plain, normalized, from a saved blob or from text, ends in
 * set_plain, which rounds, limits or thresholds the value, so a cell only ever holds a valid
 * choice index or a bool. The private info lookup is the single id check shared by the normalized,
 * formatting and parsing paths. param_ids_and_values and set_plain_values carry values into and
 * out of saved state, and param_reader exposes read_param to the audio thread.
 */
#include "src/params.hpp"

#include <algorithm>
#include <cmath>

#include "kovra-core/src/fatal.hpp"
#include "kovra-core/src/param_text.hpp"
#include "platform/numeric.hpp"
#include "platform/text/unicode.hpp"

namespace quorvane {
namespace {

// Bit 0x10 makes a host end its processing chunk at a change of the parameter; 0x01 is carried
// for hosts and read nowhere here.
constexpr std::uint32_t kParamFlags = 0x01 | kovra::kParamFlagSampleAccurate;

kovra::ParamInfo choice_info(std::uint32_t id, const char* name, std::uint32_t last_index,
                             double default_plain) {
  // The range runs from index 0 to last_index; with kMaxBufferLengthIndex that is 0 to 4, one step
  // per entry of kBufferLengthTexts, and default_plain is itself an index.
  return {{0, static_cast<std::int32_t>(last_index)},
          name,
          name,
          "",
          default_plain,
          id,
          kParamFlags,
          kovra::ParamKind::Choice};
}

kovra::ParamInfo bool_info(std::uint32_t id, const char* name) {
  // A switch has the range 0 to 1 and starts off (0.0).
  return {{0, 1}, name, name, "", 0.0, id, kParamFlags, kovra::ParamKind::Boolean};
}

}  // namespace

std::uint32_t buffer_length_index_from_plain(double plain) {
  // std::round rounds halves away from zero: 2.5 becomes 3 ("10 min"); 7.2 becomes 7, which the
  // min then limits to 4 ("20 min").
  return std::min(kovra::saturate_cast<std::uint32_t>(std::round(plain)), kMaxBufferLengthIndex);
}

bool switch_from_plain(double plain) {
  // Exactly 0.5 counts as off, and a NaN compares false, so it is off too.
  return plain > 0.5;
}

// Buffer Length starts at index 1 and all three switches start off; `shared` is not set here.
RecorderParams::RecorderParams()
    : buffer_length{choice_info(kBufferLengthId, "Buffer Length", kMaxBufferLengthIndex,
                                kDefaultBufferLengthIndex),
                    kDefaultBufferLengthIndex},
      record_pause{bool_info(kRecordPauseId, "Record Pause"), false},
      audition{bool_info(kAuditionId, "Audition"), false},
      audition_loop{bool_info(kAuditionLoopId, "Audition Loop"), false} {}

// The only mapping from id to metadata; its nullptr for an unknown id is how the normalized,
// formatting and parsing methods reject that id.
const kovra::ParamInfo* RecorderParams::info(std::uint32_t id) const {
  switch (id) {
    case kBufferLengthId:
      return &buffer_length.info;
    case kRecordPauseId:
      return &record_pause.info;
    case kAuditionId:
      return &audition.info;
    case kAuditionLoopId:
      return &audition_loop.info;
    default:
      return nullptr;
  }
}

std::vector<kovra::ParamInfo> RecorderParams::param_infos() const {
  std::vector<kovra::ParamInfo> infos;
  collect_param_infos(infos);
  return infos;
}

// This order (buffer length, record pause, audition, audition loop) matches kIds in
// param_ids_and_values.
void RecorderParams::collect_param_infos(std::vector<kovra::ParamInfo>& out) const {
  out.push_back(buffer_length.info);
  out.push_back(record_pause.info);
  out.push_back(audition.info);
  out.push_back(audition_loop.info);
}

// Relaxed loads suffice because each cell is read on its own, with no other data ordered against
// it; a switch reads as 1.0 or 0.0.
std::optional<double> RecorderParams::get_plain(std::uint32_t id) const {
  constexpr auto relaxed = std::memory_order_relaxed;
  switch (id) {
    case kBufferLengthId:
      return static_cast<double>(buffer_length.value.load(relaxed));
    case kRecordPauseId:
      return record_pause.value.load(relaxed) ? 1.0 : 0.0;
    case kAuditionId:
      return audition.value.load(relaxed) ? 1.0 : 0.0;
    case kAuditionLoopId:
      return audition_loop.value.load(relaxed) ? 1.0 : 0.0;
    default:
      return std::nullopt;
  }
}

// Every writer goes through the same converters, so an out-of-range or fractional value is stored
// clamped or rounded; an unknown id changes nothing.
void RecorderParams::set_plain(std::uint32_t id, double plain) {
  constexpr auto relaxed = std::memory_order_relaxed;
  switch (id) {
    case kBufferLengthId:
      buffer_length.value.store(buffer_length_index_from_plain(plain), relaxed);
      break;
    case kRecordPauseId:
      record_pause.value.store(switch_from_plain(plain), relaxed);
      break;
    case kAuditionId:
      audition.value.store(switch_from_plain(plain), relaxed);
      break;
    case kAuditionLoopId:
      audition_loop.value.store(switch_from_plain(plain), relaxed);
      break;
    default:
      break;
  }
}

std::optional<double> RecorderParams::get_normalized(std::uint32_t id) const {
  const kovra::ParamInfo* param = info(id);
  if (param == nullptr) return std::nullopt;
  // info returned non-null, so the id is one of the four and get_plain is sure to hold a value
  // here.
  return kovra::plain_to_normalized(param->range, *get_plain(id));
}

void RecorderParams::set_normalized(std::uint32_t id, double normalized) {
  if (const kovra::ParamInfo* param = info(id)) {
    // The mapped plain value passes through set_plain, so the stored value can differ from it
    // after rounding or limiting.
    set_plain(id, kovra::normalized_to_plain(param->range, normalized));
  }
}

double RecorderParams::set_normalized_get_plain(std::uint32_t id, double normalized) {
  set_normalized(id, normalized);
  // Returns the value as actually stored after rounding, or 0.0 for an unknown id.
  return get_plain(id).value_or(0.0);
}

double RecorderParams::set_normalized_get_normalized(std::uint32_t id, double normalized) {
  set_normalized(id, normalized);
  return get_normalized(id).value_or(0.0);
}

std::optional<std::string> RecorderParams::format_param_value(std::uint32_t id,
                                                              double plain) const {
  const kovra::ParamInfo* param = info(id);
  if (param == nullptr) return std::nullopt;
  if (param->kind == kovra::ParamKind::Choice) {
    // Buffer Length is the only Choice parameter, so its texts serve every choice id.
    return kovra::format_choice(kBufferLengthTexts, plain);
  }
  return kovra::format_bool(plain);
}

std::optional<double> RecorderParams::parse_param_text(std::uint32_t id,
                                                       std::string_view text) const {
  const kovra::ParamInfo* param = info(id);
  if (param == nullptr) return std::nullopt;
  // Both parsers see the trimmed text, so surrounding whitespace never makes a parse fail.
  const std::string_view trimmed = kovra::trim_unicode_whitespace(text);
  if (param->kind == kovra::ParamKind::Choice) {
    return kovra::parse_choice(kBufferLengthTexts, trimmed);
  }
  return kovra::parse_bool_text(trimmed);
}

std::vector<double> RecorderParams::param_values_by_id(std::span<const std::uint32_t> ids) const {
  std::vector<double> values;
  values.reserve(ids.size());
  for (const std::uint32_t id : ids) {
    const std::optional<double> value = get_plain(id);
    // An id naming none of the four is fatal rather than skipped.
    if (!value) kovra::fatal_error("no recorder parameter has id " + std::to_string(id));
    values.push_back(*value);
  }
  return values;
}

std::vector<kovra::ParamValue> RecorderParams::param_ids_and_values() const {
  // values[i] pairs with kIds[i] because param_values_by_id returns values in the order of its
  // ids.
  static constexpr std::uint32_t kIds[] = {kBufferLengthId, kRecordPauseId, kAuditionId,
                                           kAuditionLoopId};
  const std::vector<double> values = param_values_by_id(kIds);
  std::vector<kovra::ParamValue> pairs;
  pairs.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) pairs.push_back({kIds[i], values[i]});
  return pairs;
}

void RecorderParams::set_plain_values(std::span<const kovra::ParamValue> values) {
  for (const kovra::ParamValue& pair : values) {
    // A NaN would otherwise round to the shortest buffer and an infinity to the longest.
    if (std::isfinite(pair.value)) set_plain(pair.id, pair.value);
  }
}

void RecorderParams::validate_param_ids() const {
  // Hands kovra's check the four parameter infos together with the two meter ids.
  kovra::validate_param_ids(param_infos(), kMeterIds);
}

double read_param(const RecorderParams& params, std::uint32_t id) {
  return params.get_plain(id).value_or(0.0);
}

kovra::ParamReader param_reader(const RecorderParams& params) {
  // The lambda captures nothing, so it converts to a plain function pointer; the parameter set
  // travels as the untyped context and is cast back on each read.
  return kovra::ParamReader{
      [](const void* context, std::uint32_t id) {
        return read_param(*static_cast<const RecorderParams*>(context), id);
      },
      &params,
  };
}

}  // namespace quorvane
