// Setting up the capture side at start-up: the capture ring, the shared cells, the capture
// worker thread and the start-up source. What comes back is what the audio host keeps: the
// control handle for requests, the worker handle whose last release ends the worker, and the
// ring and flag the output callback reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "kovra-standalone/src/base/host_settings.hpp"
#include "kovra-standalone/src/base/speaker_flags.hpp"
#include "kovra-standalone/src/capture/capture_control.hpp"
#include "kovra-standalone/src/capture/capture_ring.hpp"
#include "kovra-standalone/src/capture/capture_worker.hpp"

namespace kovra::standalone {

// Keeps the capture worker alive. Destroying it (the last holder lets go of it) asks the worker
// to stop, which closes the running capture and gives the output back to the user's choice,
// and waits for the worker to end.
class CaptureWorkerGuard {
 public:
  CaptureWorkerGuard(CaptureRequestSender requests, std::thread worker)
      : requests_(std::move(requests)), worker_(std::move(worker)) {}
  CaptureWorkerGuard(const CaptureWorkerGuard&) = delete;
  CaptureWorkerGuard& operator=(const CaptureWorkerGuard&) = delete;
  ~CaptureWorkerGuard();

 private:
  CaptureRequestSender requests_;
  std::thread worker_;
};

using CaptureWorkerHandle = std::shared_ptr<CaptureWorkerGuard>;

struct CaptureSetup {
  CaptureControl control;
  CaptureWorkerHandle worker;
  // An input device was found at start-up and its name could be read.
  bool input_available = false;
  std::shared_ptr<CaptureRing> ring;
  std::shared_ptr<std::atomic<bool>> capture_active;  // the control's own cell
};

// Reads --input, --capture-source and the effective input-enabled setting from `options`, makes
// a ring for an output stream of `output_channels` at `sample_rate` whose blocks reach
// `max_block` frames, starts the worker and asks it for the start-up source: --capture-source
// when given, else device input when input is enabled, else nothing. Never fails; a worker that
// cannot be started leaves every request ending as an error.
CaptureSetup setup_capture(const HostSettings& options, std::size_t output_channels,
                           double sample_rate, std::shared_ptr<SpeakerFlags> speaker,
                           std::uint64_t max_block, CaptureServices services);

}  // namespace kovra::standalone
