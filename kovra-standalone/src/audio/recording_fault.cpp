#include "kovra-standalone/src/audio/recording_fault.hpp"

#include <optional>
#include <utility>

namespace kovra::standalone {
namespace {

std::optional<std::string> capture_fault(CaptureCells& cells) {
  const CaptureStatus status = cells.status.load();
  if (status != CaptureStatus::Error && status != CaptureStatus::Starting) return std::nullopt;
  std::optional<std::string> error = read_text_cell(cells.last_error);
  // A switch in progress has no error yet; only a source being reopened keeps one.
  if (!error) return std::nullopt;
  if (status == CaptureStatus::Error) return "capture failed: " + *error;
  return "capture stopped: " + *error + "; reopening it every second";
}

}  // namespace

std::string recording_fault_text(DeviceNameCell* output_fault, CaptureCells* capture) {
  std::string text;
  if (output_fault != nullptr) text = read_text_cell(*output_fault).value_or(std::string());
  if (capture != nullptr) {
    if (std::optional<std::string> fault = capture_fault(*capture)) {
      text += (text.empty() ? "" : "; ") + *fault;
    }
  }
  return text;
}

std::string host_status_record(DeviceNameCell* output_fault, CaptureCells* capture) {
  std::string record = recording_fault_text(output_fault, capture);
  if (capture != nullptr) {
    const std::string losses = read_text_cell(capture->losses).value_or(std::string());
    if (!losses.empty()) record += "\ncaptured audio was lost: " + losses;
  }
  return record;
}

std::function<std::string()> recording_fault_reader(std::shared_ptr<DeviceNameCell> output_fault,
                                                    std::shared_ptr<CaptureCells> capture) {
  return [output_fault = std::move(output_fault), capture = std::move(capture)] {
    return host_status_record(output_fault.get(), capture.get());
  };
}

}  // namespace kovra::standalone
