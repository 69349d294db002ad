// The MMDevice side of the WASAPI backend: the endpoints of a direction, the default ones, and
// an audio client on an endpoint with its engine format. Every call needs COM on the calling
// thread (win32::ComScope).
#pragma once

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/audio/backend.hpp"
#include "platform/audio/wasapi/format.hpp"
#include "platform/result.hpp"
#include "platform/win32/com.hpp"

namespace kovra::audio::wasapi {

struct Endpoint {
  std::wstring id;                  // MMDevice's endpoint identifier, stable for the device
  std::optional<std::string> name;  // friendly name; absent when it cannot be read
  Direction flow = Direction::Output;
};

// The active endpoints of a direction, ordered by name and then by identifier, so that the
// order does not depend on when the system found them.
Result<std::vector<Endpoint>> list_endpoints(Direction direction);
// The console role's default endpoint; absent when the system has none.
Result<std::optional<Endpoint>> default_endpoint(Direction direction);

// A fresh, uninitialised audio client on the endpoint.
Result<win32::ComPtr<IAudioClient>> activate_client(const Endpoint& endpoint);
// The client's shared-mode format; `raw` receives it as the engine states it, for Initialize.
Result<MixFormat> mix_format(IAudioClient& client, win32::CoTaskMem<WAVEFORMATEX>& raw);

// How an endpoint appears in messages.
std::string endpoint_label(const Endpoint& endpoint);
// An audio failure in words: WASAPI's own codes have no system text.
std::string audio_error_text(HRESULT hr);

}  // namespace kovra::audio::wasapi
