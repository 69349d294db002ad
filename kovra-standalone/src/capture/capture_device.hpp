// The device-input branch of the capture worker: finding the input device, choosing the
// configuration to open it with, and opening its stream, falling back to the device's own
// default configuration when the preferred one fails.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kovra-standalone/src/base/devices.hpp"
#include "kovra-standalone/src/capture/capture_ring.hpp"
#include "kovra-standalone/src/capture/input_stream.hpp"
#include "platform/audio/backend.hpp"
#include "platform/result.hpp"

namespace kovra::standalone {

// The input device a stored name selects (by name fragment, never falling back to the default),
// or the default input device when there is no name. Null when there is none.
std::unique_ptr<audio::Device> resolve_input_device(audio::Backend& backend,
                                                    const std::optional<std::string>& name);

// The best of the ranges that offer exactly `channels` channels at `rate`: by sample format
// (F32, I32, U32, I24, U24, I16, U16, then the rest), then a range that also holds 44100 Hz,
// then the higher top rate; between equals the later range wins. Absent when none qualifies.
std::optional<InputConfig> preferred_input_config(
    const std::vector<audio::SupportedConfigRange>& ranges, std::uint16_t channels,
    std::uint32_t rate);

struct DeviceInputCapture {
  std::unique_ptr<audio::Stream> stream;
  std::optional<std::string> device_name;  // absent when the name could not be read
};

// Opens device input for an output stream of `output_channels` channels at `output_rate`,
// feeding `ring`. Notes about configurations the device cannot take go to `warn`; the stream's
// failures go to `failures`.
Result<DeviceInputCapture> open_device_input(audio::Backend& backend,
                                             const std::optional<std::string>& device_name,
                                             std::size_t output_channels, double output_rate,
                                             std::shared_ptr<CaptureRing> ring,
                                             const WarningSink& warn = warn_on_stderr,
                                             const CaptureErrorSink& failures = {});

}  // namespace kovra::standalone
