#include "kovra-standalone/src/capture/capture_control.hpp"

#include <utility>

namespace kovra::standalone {

void set_text_cell(TextCell& cell, std::optional<std::string> text) {
  TextCell::Guard guard = cell.lock();
  if (guard.poisoned()) return;
  *guard = std::move(text);
}

std::optional<std::string> read_text_cell(TextCell& cell) {
  TextCell::Guard guard = cell.lock();
  if (guard.poisoned()) return std::nullopt;
  return *guard;
}

void request_capture_source(CaptureControl& control, CaptureSource source) {
  CaptureCells& cells = *control.cells;
  cells.requested.store(source);
  cells.status.store(source == CaptureSource::Off ? CaptureStatus::Off : CaptureStatus::Starting);
  set_text_cell(cells.last_error, std::nullopt);
  if (!control.requests.send(CaptureSwitch{source})) {
    // The message goes in before the status: whoever sees Error finds its text.
    cells.failed_source.store(source);
    set_text_cell(cells.last_error, std::string("capture worker is not running"));
    cells.requested.store(CaptureSource::Off);
    cells.status.store(CaptureStatus::Error);
  }
}

}  // namespace kovra::standalone
