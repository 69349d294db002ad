// The running audio side of one run: start-up builds it in a fixed order on the main thread
// (output device and configuration, bus layout, plug-in construction and preparation, launch
// state, capture seam, routes, transport, output worker) and waits until the output worker
// reports whether the stream runs. The window, the editor's host callbacks and the menu bar
// reach the audio side only through the shared cells and queues of the AudioHost.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kovra-standalone/src/audio/output_worker.hpp"
#include "kovra-standalone/src/base/host_settings.hpp"
#include "kovra-standalone/src/base/plugin_type.hpp"
#include "kovra-standalone/src/capture/capture.hpp"
#include "kovra-standalone/src/capture/desktop_capture.hpp"
#include "platform/audio/backend.hpp"
#include "platform/result.hpp"

namespace kovra::standalone {

struct AudioHost {
  AudioHost() = default;
  AudioHost(AudioHost&&) noexcept = default;
  AudioHost& operator=(AudioHost&&) = delete;
  // Releases the parts in teardown order; closing the command channel ends the output worker,
  // which is then waited for.
  ~AudioHost();

  // Declared first, so it is joined last: every other part is gone by then.
  std::thread output_worker;

  // The capture side: requests go through `capture`; the capture source fills the ring while
  // capture_active is set. Releasing the worker handle ends the capture worker.
  CaptureControl capture;
  CaptureWorkerHandle capture_worker;
  bool input_available = false;
  std::shared_ptr<CaptureRing> capture_ring;
  std::shared_ptr<std::atomic<bool>> capture_active;
  std::shared_ptr<RouteCell> input_route;

  ChannelSender<OutputCommand> output_commands;
  std::shared_ptr<SpeakerFlags> speaker;
  std::shared_ptr<DeviceNameCell> current_device_name;
  // Why no output stream runs, while none does (see recording_fault.hpp).
  std::shared_ptr<DeviceNameCell> output_fault;
  std::shared_ptr<RouteCell> output_route;
  std::shared_ptr<std::atomic<std::size_t>> bus_layout_index;
  std::shared_ptr<MidiEventQueue> midi_queue;
  std::shared_ptr<EditorMessageQueue> editor_messages;
  std::shared_ptr<PluginCell> plugin;
  std::shared_ptr<TransportState> transport;
  double sample_rate = 0.0;
  std::size_t channels = 0;  // the output stream's channel count
};

// Builds the audio side for `options` (with the plug-in author's defaults applied) on
// `backend`, with desktop capture from `desktop`. The error is the message the caller prints
// after "Error: " before ending with status 1; everything built up to the failure is released
// (and joined) first.
Result<AudioHost> start_audio(const HostSettings& options, const PluginType& plugin,
                              audio::Backend& backend,
                              DesktopStarter desktop = start_desktop_capture);

// Tears the audio side down: the capture worker closes the capture source and ends, the output
// worker drops its stream (stopping the callback) and ends, and the plug-in instance is
// destroyed with the last reference to it. Returns once both workers have ended.
void stop_audio_host(AudioHost host);

}  // namespace kovra::standalone
