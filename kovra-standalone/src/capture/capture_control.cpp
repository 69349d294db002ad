/*
 * Helpers around the capture cells: locked reads and writes of text cells, the wording of capture
 * losses, and the request that updates the cells before the worker hears of it.
 */
#include "kovra-standalone/src/capture/capture_control.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/numeric.hpp"

namespace kovra::standalone {

void set_text_cell(TextCell& cell, std::optional<std::string> text) {
  TextCell::Guard guard = cell.lock();
  // A poisoned lock drops the write without reporting an error.
  if (guard.poisoned()) return;
  *guard = std::move(text);
}

std::optional<std::string> read_text_cell(TextCell& cell) {
  TextCell::Guard guard = cell.lock();
  if (guard.poisoned()) return std::nullopt;
  return *guard;
}

std::string capture_loss_detail(std::uint64_t frames_dropped, std::uint64_t overruns,
                                double sample_rate) {
  std::string text;
  if (overruns > 0) {
    text = std::to_string(overruns) + (overruns == 1 ? " overrun" : " overruns") +
           " of the capture source";
  }
  // Example: 883 frames at 44100 Hz are 20.02 ms, shown as 21 ms; a rate of zero or below divides
  // by 1 instead.
  if (frames_dropped > 0) {
    // Rounded up: a loss of a few frames is not "0 ms".
    const double ms =
        std::ceil(static_cast<double>(frames_dropped) * 1000.0 / std::max(sample_rate, 1.0));
    text += (text.empty() ? "" : ", ") + std::to_string(saturate_cast<std::uint64_t>(ms)) +
            " ms dropped while the audio output fell behind";
  }
  return text;
}

void request_capture_source(CaptureControl& control, CaptureSource source) {
  CaptureCells& cells = *control.cells;
  cells.requested.store(source);
  cells.status.store(source == CaptureSource::Off ? CaptureStatus::Off : CaptureStatus::Starting);
  set_text_cell(cells.last_error, std::nullopt);
  // A failed send means no worker holds the receiver; the Starting status just set is then
  // replaced by Error.
  if (!control.requests.send(CaptureSwitch{source})) {
    // The message goes in before the status: whoever sees Error finds its text.
    cells.failed_source.store(source);
    set_text_cell(cells.last_error, std::string("capture worker is not running"));
    cells.requested.store(CaptureSource::Off);
    cells.status.store(CaptureStatus::Error);
  }
}

}  // namespace kovra::standalone
