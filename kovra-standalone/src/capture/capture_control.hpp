// How the rest of the host talks to the capture side: the shared cells that say what is being
// captured (read by the window title, the menus and the output callback), and the requests that
// the capture worker "kovra-standalone-input" serves one at a time, in arrival order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kovra-standalone/src/base/capture_source.hpp"
#include "kovra-standalone/src/base/routes.hpp"
#include "platform/concurrency/channel.hpp"
#include "platform/concurrency/lock_free_atomics.hpp"
#include "platform/concurrency/poison_mutex.hpp"

namespace kovra::standalone {

enum class CaptureStatus : std::uint8_t {
  Off = 0,
  Starting = 1,
  Active = 2,
  Unavailable = 3,  // never set by the capture side itself
  Error = 4,
};

// Requests to the capture worker.

// Capture from this source from now on (closing whatever runs).
struct CaptureSwitch {
  CaptureSource source = CaptureSource::Off;
};
// Use this input device (absent: the system default) for device input; reopens a running one.
struct CaptureSelectDevice {
  std::optional<std::string> name;
};
// The desktop's output moved: reopen desktop capture. A generation limits the request to the
// capture that asked; none (the output worker's switch) applies to whatever desktop capture runs.
struct CaptureRestartDesktop {
  std::optional<std::uint64_t> generation;
  std::optional<std::string> note;  // carried for the sender's benefit; the worker ignores it
};
// The output device could not be opened, so desktop capture must end with this message.
struct CaptureDesktopStopped {
  std::string message;
};
// A running source failed; only the capture of that source and generation is stopped.
struct CaptureFailed {
  CaptureSource source = CaptureSource::Off;
  std::uint64_t generation = 0;
  std::string message;
};
// The host is going away: close the capture and end the worker.
struct CaptureStop {};

using CaptureRequest = std::variant<CaptureSwitch, CaptureSelectDevice, CaptureRestartDesktop,
                                    CaptureDesktopStopped, CaptureFailed, CaptureStop>;
using CaptureRequestSender = ChannelSender<CaptureRequest>;

using TextCell = PoisonMutex<std::optional<std::string>>;

// Replaces the text under its lock; a poisoned cell is left as it is.
void set_text_cell(TextCell& cell, std::optional<std::string> text);
// A copy of the text; absent also when the cell is poisoned.
std::optional<std::string> read_text_cell(TextCell& cell);

// The capture side's state as everyone else sees it. Single cells are independent atomics, so a
// reader may see a mix from the middle of a switch (say Starting with capture_active clear).
struct CaptureCells {
  // Set while a source is open and the ring's frames belong to it.
  std::atomic<bool> capture_active{false};
  // The input device that device input uses or last used.
  TextCell device_name;
  // Route code (see routes.hpp) of captured channels into the plug-in inputs.
  RouteCell input_route{0};
  // The source the user last asked for; back to Off when capture fails.
  std::atomic<CaptureSource> requested{CaptureSource::Off};
  std::atomic<CaptureStatus> status{CaptureStatus::Off};
  // Why the last capture failed; cleared by every new request.
  TextCell last_error;
  // The source that last_error is about (set before the text).
  std::atomic<CaptureSource> failed_source{CaptureSource::Off};
  // Captured audio lost since the host started, as the capture worker last counted it: frames a
  // full capture ring pushed out before the output callback took them, and times a capture
  // source said it lost frames itself (a device or server overrun).
  std::atomic<std::uint64_t> frames_dropped{0};
  std::atomic<std::uint64_t> overruns{0};
  // The same as the user reads it (capture_loss_detail of the totals); absent while nothing
  // was lost.
  TextCell losses;
};

// What was lost, e.g. "2 overruns of the capture source, 21 ms dropped while the audio output
// fell behind" (the parts that are not zero); empty when nothing was.
std::string capture_loss_detail(std::uint64_t frames_dropped, std::uint64_t overruns,
                                double sample_rate);

// The handle start-up keeps and the window copies.
struct CaptureControl {
  CaptureRequestSender requests;
  std::shared_ptr<CaptureCells> cells;

  // The cells the output callback reads, sharing ownership of the rest.
  std::shared_ptr<std::atomic<bool>> capture_active() const {
    return {cells, &cells->capture_active};
  }
  std::shared_ptr<RouteCell> input_route() const { return {cells, &cells->input_route}; }
};

// Asks for a source. The cells change at once, before the worker acts, so the title and menus
// follow the request immediately. When the worker is not running the request ends as an error
// ("capture worker is not running"), without a message.
void request_capture_source(CaptureControl& control, CaptureSource source);

}  // namespace kovra::standalone
