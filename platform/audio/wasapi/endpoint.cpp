/*
 * Wraps the MMDevice enumerator. list_endpoints and default_endpoint turn endpoints into plain
 * Endpoint values (identifier, readable friendly name, direction). activate_client later reopens
 * an endpoint by that identifier to get a new audio client, and mix_format reads that client's
 * engine format. Each call creates its own enumerator, so no COM object outlives a call, but COM
 * must already be set up on the thread. Failures become Error values worded by audio_error_text,
 * with the endpoint named through endpoint_label.
 */
#include "platform/audio/wasapi/endpoint.hpp"

// The property keys are defined here, not in a library: MinGW ships none for them.
#include <initguid.h>
// (after initguid.h)
#include <functiondiscoverykeys_devpkey.h>

#include <algorithm>
#include <utility>

#include "platform/win32/text.hpp"

namespace kovra::audio::wasapi {

namespace {

using win32::ComPtr;
using win32::CoTaskMem;

EDataFlow data_flow(Direction direction) {
  return direction == Direction::Output ? eRender : eCapture;
}

Result<ComPtr<IMMDeviceEnumerator>> enumerator() {
  ComPtr<IMMDeviceEnumerator> out;
  const HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                      __uuidof(IMMDeviceEnumerator), out.put_void());
  // Every public function here starts from this, so each call gets a new enumerator.
  if (FAILED(hr)) return Error{"could not reach the audio device service: " + audio_error_text(hr)};
  return out;
}

std::optional<std::string> friendly_name(IMMDevice& device) {
  ComPtr<IPropertyStore> store;
  // Any failure yields no name rather than an error, so the endpoint is still listed.
  if (FAILED(device.OpenPropertyStore(STGM_READ, store.put()))) return std::nullopt;
  PROPVARIANT value;
  PropVariantInit(&value);
  std::optional<std::string> name;
  if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR &&
      value.pwszVal != nullptr) {
    name = win32::narrow(value.pwszVal);
  }
  // Runs on every path: PropVariantInit left value empty, so clearing is harmless after a failed
  // GetValue, and it frees the string a successful one allocated.
  PropVariantClear(&value);
  return name;
}

Result<Endpoint> describe(IMMDevice& device, Direction direction) {
  CoTaskMem<wchar_t> id;
  if (const HRESULT hr = device.GetId(id.put()); FAILED(hr)) {
    return Error{"could not read an audio endpoint's identifier: " + audio_error_text(hr)};
  }
  // The identifier is copied into the Endpoint's wstring, so the Endpoint does not depend on id's
  // buffer.
  return Endpoint{id.get(), friendly_name(device), direction};
}

}  // namespace

Result<std::vector<Endpoint>> list_endpoints(Direction direction) {
  auto devices = enumerator();
  if (!devices) return Error{devices.error()};
  ComPtr<IMMDeviceCollection> collection;
  // Only active endpoints; disabled or unplugged ones are not listed.
  if (const HRESULT hr = (*devices)->EnumAudioEndpoints(data_flow(direction), DEVICE_STATE_ACTIVE,
                                                        collection.put());
      FAILED(hr)) {
    return Error{"could not list audio endpoints: " + audio_error_text(hr)};
  }
  UINT count = 0;
  if (const HRESULT hr = collection->GetCount(&count); FAILED(hr)) {
    return Error{"could not count audio endpoints: " + audio_error_text(hr)};
  }
  std::vector<Endpoint> out;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IMMDevice> device;
    if (FAILED(collection->Item(i, device.put()))) continue;  // gone since the listing
    // An endpoint whose identifier cannot be read is skipped, not reported.
    if (auto endpoint = describe(*device.get(), direction)) out.push_back(std::move(*endpoint));
  }
  // Example: "Mic", an unnamed one and "Line" sort to "Line", "Mic", unnamed; two endpoints both
  // named "Mic" fall back to identifier order, as do two unnamed ones, whose absent names compare
  // equal.
  std::sort(out.begin(), out.end(), [](const Endpoint& a, const Endpoint& b) {
    // Unnamed endpoints last: they can be neither listed nor matched.
    if (a.name.has_value() != b.name.has_value()) return a.name.has_value();
    if (a.name != b.name) return *a.name < *b.name;
    return a.id < b.id;
  });
  return out;
}

Result<std::optional<Endpoint>> default_endpoint(Direction direction) {
  auto devices = enumerator();
  if (!devices) return Error{devices.error()};
  ComPtr<IMMDevice> device;
  const HRESULT hr =
      (*devices)->GetDefaultAudioEndpoint(data_flow(direction), eConsole, device.put());
  // Having no default is a normal state, so it gives an empty result rather than an error.
  if (hr == E_NOTFOUND) return std::optional<Endpoint>();
  if (FAILED(hr)) return Error{"could not ask for the default endpoint: " + audio_error_text(hr)};
  auto endpoint = describe(*device.get(), direction);
  if (!endpoint) return Error{endpoint.error()};
  return std::optional<Endpoint>(std::move(*endpoint));
}

Result<ComPtr<IAudioClient>> activate_client(const Endpoint& endpoint) {
  auto devices = enumerator();
  if (!devices) return Error{devices.error()};
  ComPtr<IMMDevice> device;
  // Looks the device up again by identifier, so an Endpoint kept from an earlier listing can still
  // be opened, and fails here once that device is gone.
  if (const HRESULT hr = (*devices)->GetDevice(endpoint.id.c_str(), device.put()); FAILED(hr)) {
    return Error{"could not open device " + endpoint_label(endpoint) + ": " + audio_error_text(hr)};
  }
  ComPtr<IAudioClient> client;
  if (const HRESULT hr =
          device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
      FAILED(hr)) {
    return Error{"could not open device " + endpoint_label(endpoint) + ": " + audio_error_text(hr)};
  }
  return client;
}

Result<MixFormat> mix_format(IAudioClient& client, CoTaskMem<WAVEFORMATEX>& raw) {
  // A success that leaves raw null counts as a failure too.
  if (const HRESULT hr = client.GetMixFormat(raw.put()); FAILED(hr) || !raw) {
    return Error{"could not read the shared-mode format: " + audio_error_text(hr)};
  }
  return describe_mix_format(*raw.get());
}

std::string endpoint_label(const Endpoint& endpoint) {
  // Falls back to the identifier when the name is missing; "Speakers" becomes 'Speakers' in single
  // quotes.
  std::string label = endpoint.name.value_or(win32::narrow(endpoint.id));
  label.insert(label.begin(), '\'');
  label.push_back('\'');
  return label;
}

std::string audio_error_text(HRESULT hr) {
  // Both buffer-size codes share one phrase; anything unlisted gets win32::hresult_text.
  switch (hr) {
    case AUDCLNT_E_DEVICE_INVALIDATED:
      return "the device was removed or disabled";
    case AUDCLNT_E_DEVICE_IN_USE:
      return "the device is in use by another program";
    case AUDCLNT_E_WRONG_ENDPOINT_TYPE:
      return "the device does not work in this direction (here, no recording of what it plays)";
    case AUDCLNT_E_UNSUPPORTED_FORMAT:
      return "the device does not take this format";
    case AUDCLNT_E_SERVICE_NOT_RUNNING:
      return "the Windows audio service is not running";
    case AUDCLNT_E_ENDPOINT_CREATE_FAILED:
      return "the device could not be opened";
    case AUDCLNT_E_BUFFER_SIZE_ERROR:
    case AUDCLNT_E_INVALID_DEVICE_PERIOD:
      return "the device refused the buffer size";
    case AUDCLNT_E_CPUUSAGE_EXCEEDED:
      return "the audio engine ran out of processing time";
    case E_NOTFOUND:
      return "the device is not there any more";
    default:
      return win32::hresult_text(hr);
  }
}

}  // namespace kovra::audio::wasapi
