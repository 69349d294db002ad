// The capture worker "kovra-standalone-input": the one thread that opens and closes capture
// sources. It serves the requests of its channel in arrival order, so switches never overlap;
// every open gets a new generation, and reports from a source it has since replaced (an older
// generation) are dropped.
//
// While desktop audio is captured the host's output is held silent ("feedback lock"), so the
// captured desktop sound is not played back into the desktop: opening desktop capture sets the
// lock before anything else, and every way desktop capture ends gives the output back to the
// user's choice.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kovra-standalone/src/base/speaker_flags.hpp"
#include "kovra-standalone/src/capture/capture_control.hpp"
#include "kovra-standalone/src/capture/capture_ring.hpp"
#include "kovra-standalone/src/capture/desktop_capture.hpp"
#include "platform/audio/backend.hpp"
#include "platform/concurrency/channel.hpp"

namespace kovra::standalone {

inline constexpr std::string_view kCaptureWorkerName = "kovra-standalone-input";

// Where sources come from: the audio backend for device input, a starter for desktop capture.
struct CaptureServices {
  audio::Backend* audio = nullptr;  // outlives the worker
  DesktopStarter start_desktop;
  // The output device the host plays on when the user picked one (absent: the default), for a
  // desktop capture that records an output device. Null: always the default.
  std::shared_ptr<TextCell> output_device;
  CaptureLineOrder line_order = kPlatformCaptureLineOrder;
  // Device input that delivers nothing for this long is reopened on a fresh stream: a device
  // delivers silence too, so a stream that stops is stuck.
  std::chrono::milliseconds stalled_after{1000};
};

// The system's: ALSA devices and PulseAudio desktop capture, or WASAPI devices and loopback.
CaptureServices system_capture_services();

struct CaptureWorkerArgs {
  ChannelReceiver<CaptureRequest> requests;
  // The worker's own sender, handed to sources that report back; it also keeps the channel
  // open for the worker's whole life.
  CaptureRequestSender own_sender;
  std::optional<std::string> device_name;  // the input device for device input; absent: default
  std::shared_ptr<CaptureRing> ring;
  std::shared_ptr<SpeakerFlags> speaker;
  std::shared_ptr<CaptureCells> cells;
  std::size_t output_channels = 0;
  double sample_rate = 0.0;
  CaptureServices services;
  // How often a source that stopped by itself is tried again.
  std::chrono::milliseconds retry_interval{1000};
  // How often a running source is looked at (is device input still delivering, was audio lost).
  std::chrono::milliseconds check_interval{250};
};

// The thread body: serves requests until CaptureStop (or until the channel closes). Never throws.
void capture_worker_main(CaptureWorkerArgs args) noexcept;

}  // namespace kovra::standalone
