/*
 * Lists ALSA playback or capture PCMs from the library's device hints and wraps each identifier in
 * a device object that holds nothing else. Every query on a device opens the PCM afresh, probes
 * its hardware parameter space and closes it again when the handle goes out of scope. Stream
 * building passes the identifier on to alsa::open_stream. The process has one backend, made on the
 * first call to system_backend, and making it silences the library's diagnostics before any
 * listing or probing happens.
 */
#include "platform/audio/alsa/backend.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "platform/audio/alsa/pcm.hpp"
#include "platform/audio/alsa/quiet.hpp"
#include "platform/audio/alsa/stream.hpp"

namespace kovra::audio {

namespace {

using alsa::any_params;
using alsa::copy_params;
using alsa::error_text;
using alsa::open_pcm;

// Plug-in PCMs report up to 2^30 channels; ranges past this many are of no use to anyone.
constexpr unsigned kMaxListedChannels = 64;

// The default configuration's format: float first, then the widest integers.
constexpr std::array kDefaultFormatPreference = {
    SampleFormat::F32, SampleFormat::I32, SampleFormat::I16, SampleFormat::I24, SampleFormat::F64,
    SampleFormat::U32, SampleFormat::U16, SampleFormat::U24, SampleFormat::I8,  SampleFormat::U8};

// Saturates rather than wraps: where unsigned long is 64 bits, 5000000000 becomes 4294967295.
std::uint32_t to_u32(unsigned long value) {
  return static_cast<std::uint32_t>(
      std::min<unsigned long>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Either query failing gives no range at all rather than half of one; the direction values the
// library reports are not used.
std::optional<BufferSizeRange> period_range(const snd_pcm_hw_params_t* params) {
  snd_pcm_uframes_t min = 0;
  snd_pcm_uframes_t max = 0;
  int dir = 0;
  if (snd_pcm_hw_params_get_period_size_min(params, &min, &dir) < 0 ||
      snd_pcm_hw_params_get_period_size_max(params, &max, &dir) < 0) {
    return std::nullopt;
  }
  return BufferSizeRange{to_u32(min), to_u32(max)};
}

// A busy or vanished device shows up only when a query opens it, as an Error from that query.
class AlsaDevice final : public Device {
 public:
  explicit AlsaDevice(std::string id) : id_(std::move(id)) {}

  Result<std::string> name() const override { return id_; }

  // Yields one range per format and channel count the device accepts, each with its lowest and
  // highest rate; a device taking S16 and FLOAT at one or two channels yields four ranges, in
  // kAllSampleFormats order.
  Result<std::vector<SupportedConfigRange>> supported_configs(Direction direction) const override {
    auto pcm = open_pcm(id_, direction);
    if (!pcm) return Error{pcm.error()};
    auto params = any_params(pcm->get());
    if (!params) return Error{params.error()};
    std::vector<SupportedConfigRange> ranges;
    for (SampleFormat format : kAllSampleFormats) {
      // Formats ALSA cannot carry map to SND_PCM_FORMAT_UNKNOWN and are skipped before the device
      // is asked about them.
      const snd_pcm_format_t alsa_format = alsa::to_alsa(format);
      if (alsa_format == SND_PCM_FORMAT_UNKNOWN ||
          snd_pcm_hw_params_test_format(pcm->get(), params->get(), alsa_format) < 0) {
        continue;
      }
      // Narrowing a copy keeps the full space intact for the next format; setting the format on
      // params itself would rule out every later one.
      alsa::HwParams with_format = copy_params(params->get());
      if (!with_format ||
          snd_pcm_hw_params_set_format(pcm->get(), with_format.get(), alsa_format) < 0) {
        continue;
      }
      unsigned min_channels = 0;
      unsigned max_channels = 0;
      // The return codes go unchecked; a count left at 0 makes the loop below run from 1 to 0 and
      // list nothing.
      snd_pcm_hw_params_get_channels_min(with_format.get(), &min_channels);
      snd_pcm_hw_params_get_channels_max(with_format.get(), &max_channels);
      // Starts at 1 because a zero-channel range is of no use, and stops at 64, so a plug-in
      // reporting 1 to 2^30 channels gives 64 entries.
      for (unsigned channels = std::max(min_channels, 1u);
           channels <= std::min(max_channels, kMaxListedChannels); ++channels) {
        alsa::HwParams fixed = copy_params(with_format.get());
        if (!fixed || snd_pcm_hw_params_set_channels(pcm->get(), fixed.get(), channels) < 0) {
          continue;
        }
        unsigned min_rate = 0;
        unsigned max_rate = 0;
        int dir = 0;
        if (snd_pcm_hw_params_get_rate_min(fixed.get(), &min_rate, &dir) < 0 ||
            snd_pcm_hw_params_get_rate_max(fixed.get(), &max_rate, &dir) < 0) {
          continue;
        }
        // The cast cannot truncate, as the loop never passes 64 channels.
        ranges.push_back(SupportedConfigRange{static_cast<std::uint16_t>(channels), min_rate,
                                              max_rate, period_range(fixed.get()), format});
      }
    }
    return ranges;
  }

  // Narrows a single space in place, in this order: the first preferred format the device takes,
  // then the channel count nearest 2, then the rate nearest 48000. Fixing the format first means
  // channels and rate are chosen among what that format allows.
  Result<DeviceConfig> default_config(Direction direction) const override {
    auto pcm = open_pcm(id_, direction);
    if (!pcm) return Error{pcm.error()};
    auto params = any_params(pcm->get());
    if (!params) return Error{params.error()};
    snd_pcm_t* handle = pcm->get();
    snd_pcm_hw_params_t* space = params->get();
    std::optional<SampleFormat> chosen;
    for (SampleFormat format : kDefaultFormatPreference) {
      // Unlike supported_configs this skips the test call and tries to set each format directly,
      // taking the first that returns 0.
      if (snd_pcm_hw_params_set_format(handle, space, alsa::to_alsa(format)) == 0) {
        chosen = format;
        break;
      }
    }
    if (!chosen) return Error{"the device offers no sample format this program can use"};
    // The near-setter rewrites channels with what the device allows; a mono-only device turns 2
    // into 1.
    unsigned channels = 2;
    if (int err = snd_pcm_hw_params_set_channels_near(handle, space, &channels); err < 0) {
      return Error{"could not choose a channel count: " + error_text(err)};
    }
    unsigned rate = 48000;
    int dir = 0;
    if (int err = snd_pcm_hw_params_set_rate_near(handle, space, &rate, &dir); err < 0) {
      return Error{"could not choose a sample rate: " + error_text(err)};
    }
    // Checked after the setter because the device, not the request, decides the final count, and
    // it must fit in 16 bits.
    if (channels == 0 || channels > std::numeric_limits<std::uint16_t>::max()) {
      return Error{"the device reports an unusable channel count"};
    }
    return DeviceConfig{static_cast<std::uint16_t>(channels), rate, period_range(space), *chosen};
  }

  Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config,
                                                      OutputDataCallback data,
                                                      ErrorCallback error) override {
    // Output streams always carry F32 samples whatever the device offers, while input streams take
    // the format the caller picks.
    return alsa::open_stream(id_, Direction::Output, config, SampleFormat::F32, std::move(data),
                             nullptr, std::move(error));
  }

  Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config,
                                                     SampleFormat format, InputDataCallback data,
                                                     ErrorCallback error) override {
    return alsa::open_stream(id_, Direction::Input, config, format, nullptr, std::move(data),
                             std::move(error));
  }

 private:
  std::string id_;
};

bool hint_has_direction(const char* ioid, Direction direction) {
  // No IOID means the device works both ways.
  if (ioid == nullptr) return true;
  const std::string_view io(ioid);
  // The comparison is exact, so only the values "Output" and "Input" select a direction.
  return direction == Direction::Output ? io == "Output" : io == "Input";
}

// Asks for PCM hints on every card (card -1) and keeps the names whose direction matches, in hint
// order. Each NAME and IOID string is freed on every pass, even when the hint is skipped, and the
// whole hint array is freed before returning.
Result<std::vector<std::string>> hinted_ids(Direction direction) {
  void** hints = nullptr;
  if (int err = snd_device_name_hint(-1, "pcm", &hints); err < 0) {
    return Error{"could not list ALSA devices: " + error_text(err)};
  }
  std::vector<std::string> ids;
  // The hint array ends at a null entry.
  for (void** hint = hints; *hint != nullptr; ++hint) {
    char* name = snd_device_name_get_hint(*hint, "NAME");
    char* ioid = snd_device_name_get_hint(*hint, "IOID");
    // A hint without a NAME cannot be opened by identifier and is dropped.
    if (name != nullptr && hint_has_direction(ioid, direction)) ids.emplace_back(name);
    free(name);  // NOLINT: allocated by ALSA with malloc
    free(ioid);  // NOLINT
  }
  snd_device_name_free_hint(hints);
  return ids;
}

bool default_opens(Direction direction) {
  // The handle is discarded at once, so this only tests that the device opens, closing it again.
  return open_pcm(alsa::kDefaultDeviceId, direction).ok();
}

// A listing error is returned unchanged; otherwise "default" is put first only when the hints
// lacked it and it opens now, so it never appears twice.
Result<std::vector<std::string>> device_ids(Direction direction) {
  auto ids = hinted_ids(direction);
  if (!ids) return ids;
  if (std::find(ids->begin(), ids->end(), alsa::kDefaultDeviceId) == ids->end() &&
      default_opens(direction)) {
    ids->insert(ids->begin(), alsa::kDefaultDeviceId);
  }
  return ids;
}

}  // namespace

// Keeps the order of device_ids, so an inserted "default" comes first; the ids are moved into the
// devices.
Result<std::vector<std::unique_ptr<Device>>> AlsaBackend::devices(Direction direction) {
  auto ids = device_ids(direction);
  if (!ids) return Error{ids.error()};
  std::vector<std::unique_ptr<Device>> out;
  out.reserve(ids->size());
  for (auto& id : *ids) out.push_back(std::make_unique<AlsaDevice>(std::move(id)));
  return out;
}

// Returns nullptr when there is no usable default. When listing itself fails, opening "default"
// directly still decides.
std::unique_ptr<Device> AlsaBackend::default_device(Direction direction) {
  auto ids = device_ids(direction);
  if (!ids) {
    return default_opens(direction) ? std::make_unique<AlsaDevice>(alsa::kDefaultDeviceId)
                                    : nullptr;
  }
  // A hinted "default" is returned without an open test, while an unhinted one was already tested
  // in device_ids.
  if (std::find(ids->begin(), ids->end(), alsa::kDefaultDeviceId) == ids->end()) return nullptr;
  return std::make_unique<AlsaDevice>(alsa::kDefaultDeviceId);
}

AlsaBackend::AlsaBackend() {
  silence_alsa_library_errors();
}

// A function-local static is built once, on first use, and its initialisation is thread-safe, so
// every caller shares one backend.
Backend& system_backend() {
  static AlsaBackend backend;
  return backend;
}

}  // namespace kovra::audio
