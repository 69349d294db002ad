/*
 * Turns the output worker's fault cell and the capture side's status cells into the text shown
 * when recording is not happening. capture_fault reports a capture error only while capture is in
 * the Error or Starting state. It shortens the error through failure_summary and keeps the raw
 * error as a detail, unless the summary is the error itself. recording_fault joins the output and
 * capture headlines, and host_status_record lays these out together with any reported losses.
 */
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
  // Such an error is already in plain words and passes through unchanged, for either source.
  if (has("capture worker is not running")) return error;
  if (!desktop) {
    // For example, "no input device matching x" passes through, while any other input error
    // becomes the generic sentence.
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
  std::string detail;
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
  // When the summary is the error itself, the detail is left empty so the same text is not shown
  // twice.
  if (summary == *error) return Fault{label + " failed: " + summary, {}};
  return Fault{label + " failed: " + summary, std::move(*error)};
}

}  // namespace

RecordingFault recording_fault(DeviceNameCell* output_fault, CaptureCells* capture) {
  RecordingFault fault;
  if (output_fault != nullptr) {
    if (std::optional<std::string> stopped = read_text_cell(*output_fault)) {
      fault.headline = "not recording: " + *stopped;
    }
  }
  if (capture != nullptr) {
    if (std::optional<Fault> failed = capture_fault(*capture)) {
      // When both the output stream and capture are at fault, both headlines are kept, joined by
      // "; "; the detail comes from capture only.
      fault.headline += (fault.headline.empty() ? "" : "; ") + failed->headline;
      fault.detail = std::move(failed->detail);
    }
  }
  return fault;
}

std::string host_status_record(DeviceNameCell* output_fault, CaptureCells* capture) {
  RecordingFault fault = recording_fault(output_fault, capture);
  std::string losses;
  if (capture != nullptr) losses = read_text_cell(capture->losses).value_or(std::string());
  std::string record = std::move(fault.headline);
  // For example, headline H with no losses and detail D gives "H\n\nD", where the empty losses
  // line keeps the detail on the third line. Losses L without a detail give "H\ncaptured audio was
  // lost: L".
  if (!losses.empty() || !fault.detail.empty()) {
    record += "\n" + (losses.empty() ? std::string() : "captured audio was lost: " + losses);
  }
  if (!fault.detail.empty()) record += "\n" + fault.detail;
  return record;
}

std::function<std::string()> recording_fault_reader(std::shared_ptr<DeviceNameCell> output_fault,
                                                    std::shared_ptr<CaptureCells> capture) {
  // The reader owns both cells, so they outlive whoever holds it; either pointer may be null, and
  // that part is then skipped.
  return [output_fault = std::move(output_fault), capture = std::move(capture)] {
    return host_status_record(output_fault.get(), capture.get());
  };
}

}  // namespace kovra::standalone
