#include "kovra-standalone/src/audio/recording_fault.hpp"

#include <optional>
#include <string_view>
#include <utility>

namespace kovra::standalone {
namespace {

std::string_view source_label(CaptureSource source) {
  return source == CaptureSource::DesktopOutput ? "desktop capture" : "audio input";
}

// What a failure of `source` means to someone who pressed Ctrl+D or Ctrl+I, in a few words; the
// error's own text (from the capture side's openers) stays the detail.
std::string failure_summary(CaptureSource source, const std::string& error) {
  const bool desktop = source == CaptureSource::DesktopOutput;
  const auto has = [&](std::string_view part) { return error.find(part) != std::string::npos; };
  if (has("capture worker is not running")) return error;
  if (!desktop) {
    return error.starts_with("no input device") ? error : "the input device cannot be opened";
  }
  if (has("no audio output device") || has("has no default sink")) {
    return "there is no output device";
  }
  if (has("could not connect to PulseAudio") || has("is not reachable")) {
    return "the sound server is not reachable";
  }
  return "the output device cannot be recorded";
}

struct Fault {
  std::string headline;
  std::string detail;  // empty when the headline says it all
};

std::optional<Fault> capture_fault(CaptureCells& cells) {
  const CaptureStatus status = cells.status.load();
  if (status != CaptureStatus::Error && status != CaptureStatus::Starting) return std::nullopt;
  const CaptureSource source = cells.failed_source.load();
  std::optional<std::string> error = read_text_cell(cells.last_error);
  // A switch in progress has no error yet; only a source being reopened keeps one.
  if (!error) return std::nullopt;
  const std::string label(source_label(source));
  if (status == CaptureStatus::Starting) {
    return Fault{label + " stopped: reopening it every second", std::move(*error)};
  }
  std::string summary = failure_summary(source, *error);
  if (summary == *error) return Fault{label + " failed: " + summary, {}};
  return Fault{label + " failed: " + summary, std::move(*error)};
}

}  // namespace

std::string recording_fault_text(DeviceNameCell* output_fault, CaptureCells* capture) {
  std::string headline;
  std::string detail;
  if (output_fault != nullptr) {
    if (std::optional<std::string> stopped = read_text_cell(*output_fault)) {
      headline = "not recording: " + *stopped;
    }
  }
  if (capture != nullptr) {
    if (std::optional<Fault> fault = capture_fault(*capture)) {
      headline += (headline.empty() ? "" : "; ") + fault->headline;
      detail = std::move(fault->detail);
    }
  }
  return detail.empty() ? headline : headline + "\n" + detail;
}

std::function<std::string()> recording_fault_reader(std::shared_ptr<DeviceNameCell> output_fault,
                                                    std::shared_ptr<CaptureCells> capture) {
  return [output_fault = std::move(output_fault), capture = std::move(capture)] {
    return recording_fault_text(output_fault.get(), capture.get());
  };
}

}  // namespace kovra::standalone
