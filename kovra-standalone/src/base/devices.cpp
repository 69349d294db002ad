/*
 * Asks the audio backend for its devices on every call and turns the answers into name lists, a
 * printable list, a chosen device or output settings fitted to a device. Listing skips devices
 * whose names cannot be read, while match_device keeps them as empty slots so positions stay
 * aligned with the backend's list. reconcile_output_config starts from the device default and
 * adopts each wanted value only when a supported range offers it, warning through the sink
 * otherwise.
 */
#include "kovra-standalone/src/base/devices.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/text/unicode.hpp"

namespace kovra::standalone {

namespace {

// Names are compared to the default exactly, so every device sharing the default's name is marked.
void append_section(std::string& out, const char* heading, const DeviceNames& devices) {
  out += heading;
  for (const std::string& name : devices.names) {
    out += "  ";
    out += name;
    if (devices.default_name && *devices.default_name == name) out += " (default)";
    out += '\n';
  }
}

}  // namespace

void warn_on_stderr(const std::string& line) {
  // One write, so lines from different threads never run into each other; a device name with
  // control characters cannot break the line.
  const std::string text = control_escaped(line) + '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Flushed at once, so the line shows even when standard error is buffered.
  std::fflush(stderr);
}

DeviceNames enumerate_devices(audio::Backend& backend, audio::Direction direction) {
  DeviceNames result;
  // A missing default, or one whose name cannot be read, leaves default_name empty; the devices
  // are still listed.
  if (auto fallback = backend.default_device(direction)) {
    if (auto name = fallback->name()) result.default_name = std::move(name.value());
  }
  auto devices = backend.devices(direction);
  // A failed enumeration gives an empty list, the same as a backend without devices.
  if (!devices) return result;
  for (const auto& device : *devices) {
    if (auto name = device->name()) result.names.push_back(std::move(name.value()));
  }
  return result;
}

std::string format_device_list(audio::Backend& backend) {
  std::string out = "Audio devices\n";
  append_section(out, "Output:\n", enumerate_devices(backend, audio::Direction::Output));
  append_section(out, "Input:\n", enumerate_devices(backend, audio::Direction::Input));
  return out;
}

std::unique_ptr<audio::Device> match_device(audio::Backend& backend, std::string_view wanted,
                                            audio::Direction direction) {
  auto devices = backend.devices(direction);
  if (!devices) return nullptr;
  std::vector<std::optional<std::string>> names;
  names.reserve(devices->size());
  for (const auto& device : *devices) {
    auto name = device->name();
    // An unreadable name stays as an empty slot, so the index find_named returns still points at
    // the same device in *devices.
    names.push_back(name ? std::optional<std::string>(std::move(name.value())) : std::nullopt);
  }
  const auto index = find_named(names, wanted);
  if (!index) return nullptr;
  // Moves the chosen device out of the list; the other devices are released when the list goes out
  // of scope.
  return std::move((*devices)[*index]);
}

OutputSettings reconcile_output_config(audio::Device& device,
                                       const audio::DeviceConfig& default_config,
                                       std::optional<std::uint16_t> wanted_channels,
                                       std::optional<std::uint32_t> sample_rate,
                                       std::optional<std::uint32_t> buffer,
                                       const WarningSink& warn) {
  // Starts from the device's default channels and rate; buffer is kept as given.
  OutputSettings settings{default_config.channels, default_config.sample_rate, buffer};

  // A request equal to the default count needs no query.
  if (wanted_channels && *wanted_channels != default_config.channels) {
    const std::uint16_t n = *wanted_channels;
    auto ranges = device.supported_configs(audio::Direction::Output);
    // A failed query counts as not offered, so the channel request falls back with a warning,
    // unlike the rate below, which falls back silently.
    const bool offered = ranges && std::any_of(ranges->begin(), ranges->end(),
                                               [n](const auto& r) { return r.channels == n; });
    if (offered) {
      settings.channels = n;
    } else {
      warn("bus-layout: device doesn't offer " + std::to_string(n) +
           " output channels; keeping the " + std::to_string(default_config.channels) +
           "-channel device stream and mapping the plugin's output onto it");
    }
  }

  if (sample_rate) {
    const std::uint32_t r = *sample_rate;
    // A failed query keeps the default rate without a word: nothing is known to be wrong.
    if (auto ranges = device.supported_configs(audio::Direction::Output)) {
      const bool offered = std::any_of(ranges->begin(), ranges->end(), [r](const auto& range) {
        // The bounds are inclusive: 48000 is accepted by a range of 44100 to 48000.
        return range.min_sample_rate <= r && r <= range.max_sample_rate;
      });
      if (offered) {
        settings.sample_rate = r;
      } else {
        warn("sample rate " + std::to_string(r) + " Hz not supported; using device default " +
             std::to_string(default_config.sample_rate));
      }
    }
  }
  return settings;
}

}  // namespace kovra::standalone
