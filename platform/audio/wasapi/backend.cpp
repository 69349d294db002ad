/*
 * Exposes each active WASAPI endpoint as a Device that holds only its Endpoint value. Each
 * configuration query opens its own COM scope, activates a fresh audio client by the endpoint's
 * identifier and reads the engine's mix format, so the channel count and rate always come from
 * that format. Building a stream goes to wasapi::open_stream with the one callback its direction
 * uses. system_backend hands out a single process-wide instance.
 */
#include "platform/audio/wasapi/backend.hpp"

#include <utility>

#include "platform/audio/wasapi/endpoint.hpp"
#include "platform/audio/wasapi/stream.hpp"

namespace kovra::audio {

namespace {

using wasapi::Endpoint;

// Only an output request on a capture endpoint is refused; an input request on a render endpoint
// passes and becomes a loopback stream.
Result<wasapi::MixFormat> endpoint_mix(const Endpoint& endpoint, Direction direction) {
  if (endpoint.flow == Direction::Input && direction == Direction::Output) {
    return Error{"device " + wasapi::endpoint_label(endpoint) + " only records"};
  }
  win32::ComScope com;
  if (!com.ok()) return Error{"could not set up COM: " + win32::hresult_text(com.result())};
  auto client = wasapi::activate_client(endpoint);
  if (!client) return Error{client.error()};
  win32::CoTaskMem<WAVEFORMATEX> raw;
  return wasapi::mix_format(*client->get(), raw);
}

// Callbacks may be as small as one frame: the streams cut the engine's packets to size.
BufferSizeRange block_range() {
  return BufferSizeRange{1, wasapi::kMaxBlockFrames};
}

class WasapiDevice final : public Device {
 public:
  explicit WasapiDevice(Endpoint endpoint) : endpoint_(std::move(endpoint)) {}

  Result<std::string> name() const override {
    if (!endpoint_.name) return Error{"the device's name cannot be read"};
    return *endpoint_.name;
  }

  Result<std::vector<SupportedConfigRange>> supported_configs(Direction direction) const override {
    auto mix = endpoint_mix(endpoint_, direction);
    if (!mix) return Error{mix.error()};
    std::vector<SupportedConfigRange> ranges;
    // The mix rate is both bounds of each range, so a caller can pick that one rate only.
    const auto range = [&](SampleFormat format) {
      ranges.push_back(SupportedConfigRange{mix->channels, mix->sample_rate, mix->sample_rate,
                                            block_range(), format});
    };
    // Output callbacks see float alone, so output offers only F32; input offers every entry of
    // kAllSampleFormats because the stream converts to the requested format.
    if (direction == Direction::Output) {
      range(SampleFormat::F32);
    } else {
      for (SampleFormat format : kAllSampleFormats) range(format);
    }
    return ranges;
  }

  Result<DeviceConfig> default_config(Direction direction) const override {
    auto mix = endpoint_mix(endpoint_, direction);
    if (!mix) return Error{mix.error()};
    return DeviceConfig{mix->channels, mix->sample_rate, block_range(), SampleFormat::F32};
  }

  Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config,
                                                      OutputDataCallback data,
                                                      ErrorCallback error) override {
    return wasapi::open_stream(endpoint_, Direction::Output, config, SampleFormat::F32,
                               std::move(data), nullptr, std::move(error));
  }

  Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config,
                                                     SampleFormat format, InputDataCallback data,
                                                     ErrorCallback error) override {
    return wasapi::open_stream(endpoint_, Direction::Input, config, format, nullptr,
                               std::move(data), std::move(error));
  }

 private:
  Endpoint endpoint_;
};

}  // namespace

Result<std::vector<std::unique_ptr<Device>>> WasapiBackend::devices(Direction direction) {
  win32::ComScope com;
  if (!com.ok()) return Error{"could not set up COM: " + win32::hresult_text(com.result())};
  auto endpoints = wasapi::list_endpoints(direction);
  if (!endpoints) return Error{endpoints.error()};
  std::vector<std::unique_ptr<Device>> out;
  // An empty vector, not an error, when the direction has no active endpoint; the order is that of
  // list_endpoints.
  out.reserve(endpoints->size());
  for (auto& endpoint : *endpoints)
    out.push_back(std::make_unique<WasapiDevice>(std::move(endpoint)));
  return out;
}

std::unique_ptr<Device> WasapiBackend::default_device(Direction direction) {
  win32::ComScope com;
  if (!com.ok()) return nullptr;
  auto endpoint = wasapi::default_endpoint(direction);
  // Null covers three cases alike: COM could not be set up, the default could not be read, or the
  // system has none.
  if (!endpoint || !*endpoint) return nullptr;
  return std::make_unique<WasapiDevice>(std::move(**endpoint));
}

Backend& system_backend() {
  // Constructed on the first call, thread-safely like any function-local static, and kept until
  // program exit.
  static WasapiBackend backend;
  return backend;
}

}  // namespace kovra::audio
