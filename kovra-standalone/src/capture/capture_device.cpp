/*
 * Picks and opens the input device for device capture. resolve_input_device finds the device by
 * name or takes the default. preferred_input_config scores the device's supported ranges through
 * format_rank, holds_rate and not_worse. open_device_input joins them. When no range fits, it
 * falls back to the device's default configuration. When building the stream fails, it retries the
 * native default, warning along the way, and returns a combined error when both attempts fail.
 */
#include "kovra-standalone/src/capture/capture_device.hpp"

#include <string_view>
#include <utility>

#include "platform/numeric.hpp"

namespace kovra::standalone {
namespace {

// Lower is better; formats the switch does not list all share the last rank 7, so they tie on
// format.
int format_rank(audio::SampleFormat format) {
  using audio::SampleFormat;
  switch (format) {
    case SampleFormat::F32:
      return 0;
    case SampleFormat::I32:
      return 1;
    case SampleFormat::U32:
      return 2;
    case SampleFormat::I24:
      return 3;
    case SampleFormat::U24:
      return 4;
    case SampleFormat::I16:
      return 5;
    case SampleFormat::U16:
      return 6;
    default:
      return 7;
  }
}

// Both bounds are inclusive: a range of 44100 to 48000 holds both ends.
bool holds_rate(const audio::SupportedConfigRange& range, std::uint32_t rate) {
  return range.min_sample_rate <= rate && rate <= range.max_sample_rate;
}

// True when `a` is at least as good as `b`.
bool not_worse(const audio::SupportedConfigRange& a, const audio::SupportedConfigRange& b) {
  // Example: two F32 ranges that both hold 44100 Hz, topping out at 48000 and 96000, are decided
  // by the top rate, so the 96000 range wins; on a full tie this returns true.
  if (format_rank(a.sample_format) != format_rank(b.sample_format)) {
    return format_rank(a.sample_format) < format_rank(b.sample_format);
  }
  if (holds_rate(a, 44100) != holds_rate(b, 44100)) return holds_rate(a, 44100);
  return a.max_sample_rate >= b.max_sample_rate;
}

std::string describe(const InputConfig& config) {
  return std::to_string(config.channels) + " ch @ " + std::to_string(config.sample_rate) + " Hz (" +
         std::string(audio::sample_format_name(config.format)) + ")";
}

InputConfig from_default(const audio::DeviceConfig& config) {
  return {config.channels, config.sample_rate, config.sample_format};
}

}  // namespace

std::unique_ptr<audio::Device> resolve_input_device(audio::Backend& backend,
                                                    const std::optional<std::string>& name) {
  if (name.has_value()) return match_device(backend, *name, audio::Direction::Input);
  return backend.default_device(audio::Direction::Input);
}

std::optional<InputConfig> preferred_input_config(
    const std::vector<audio::SupportedConfigRange>& ranges, std::uint16_t channels,
    std::uint32_t rate) {
  const audio::SupportedConfigRange* best = nullptr;
  for (const auto& range : ranges) {
    if (range.channels != channels || !holds_rate(range, rate)) continue;
    // Because not_worse is true on a tie, an equal later range replaces the earlier one.
    if (best == nullptr || not_worse(range, *best)) best = &range;
  }
  if (best == nullptr) return std::nullopt;
  // The requested rate is returned, not one of the range's bounds; only the format comes from the
  // chosen range.
  return InputConfig{channels, rate, best->sample_format};
}

Result<DeviceInputCapture> open_device_input(audio::Backend& backend,
                                             const std::optional<std::string>& device_name,
                                             std::size_t output_channels, double output_rate,
                                             std::shared_ptr<CaptureRing> ring,
                                             const WarningSink& warn,
                                             const CaptureErrorSink& failures) {
  const auto rate = saturate_cast<std::uint32_t>(output_rate);
  const auto channels = saturate_cast<std::uint16_t>(output_channels);

  std::unique_ptr<audio::Device> device = resolve_input_device(backend, device_name);
  if (device == nullptr) {
    if (device_name) return Error{"no input device matching '" + *device_name + "'"};
    return Error{"no input device available"};
  }
  DeviceInputCapture capture;
  if (auto name = device->name()) capture.device_name = std::move(*name);

  std::optional<InputConfig> config;
  // A device that cannot list its configurations, or lists none that fit, falls back to its
  // default configuration with a warning.
  if (auto ranges = device->supported_configs(audio::Direction::Input)) {
    config = preferred_input_config(*ranges, channels, rate);
  }
  if (!config) {
    auto fallback = device->default_config(audio::Direction::Input);
    if (!fallback) return Error{"could not resolve an input configuration: " + fallback.error()};
    config = from_default(*fallback);
    warn("mic: device can't open " + std::to_string(channels) + " ch @ " + std::to_string(rate) +
         " Hz; using its default " + describe(*config));
  }

  auto stream = build_input_stream(*device, *config, output_channels, ring, failures, output_rate);
  if (!stream) {
    // The first error is kept. If the native default is exactly the configuration that just
    // failed, a retry would repeat it, so that error is returned alone.
    const std::string e1 = stream.error();
    auto native = device->default_config(audio::Direction::Input);
    if (!native) {
      return Error{"preferred input config failed (" + e1 +
                   "); could not query the device default: " + native.error()};
    }
    const InputConfig retry = from_default(*native);
    if (retry.sample_rate == config->sample_rate && retry.channels == config->channels &&
        retry.format == config->format) {
      return Error{e1};
    }
    warn("mic: preferred " + std::to_string(config->channels) + " ch @ " +
         std::to_string(config->sample_rate) + " Hz failed (" + e1 + "); retrying native default " +
         describe(retry));
    // The second attempt reuses the same ring and error sink; if it fails too, both errors are
    // named in one message.
    stream = build_input_stream(*device, retry, output_channels, ring, failures, output_rate);
    if (!stream) {
      return Error{"preferred input config failed (" + e1 + "); native default also failed (" +
                   stream.error() + ")"};
    }
  }
  capture.stream = std::move(*stream);
  return capture;
}

}  // namespace kovra::standalone
