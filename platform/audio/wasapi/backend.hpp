// The WASAPI backend (Windows). Devices are the active MMDevice endpoints of a direction, named
// by their friendly names; the defaults are the console role's. Streams run in shared mode at
// the endpoint's mix format.
//
// A configuration the mix format cannot serve is refused, not converted: supported_configs
// reports the mix format's channel count at its one rate (for output in 32-bit float, for input
// in each of the twelve sample formats, which the stream converts to), and a stream asked for
// another channel count or rate fails with a message that names the device's own. The host
// already handles that: it fits the plug-in's channels onto the device's and falls back to the
// default rate with a warning, as on an ALSA device of fixed format. No resampler of the audio
// engine is ever put between the program and the device.
//
// An input stream on an output device records what that device plays (loopback).
//
// COM: every query joins the calling thread to the multi-threaded apartment for its duration
// (a thread already in a single-threaded one stays there), so devices can be asked from any
// thread; devices hold no COM object, only the endpoint's identifier.
#pragma once

#include "platform/audio/backend.hpp"

namespace kovra::audio {

class WasapiBackend final : public Backend {
 public:
  Result<std::vector<std::unique_ptr<Device>>> devices(Direction direction) override;
  std::unique_ptr<Device> default_device(Direction direction) override;
};

}  // namespace kovra::audio
