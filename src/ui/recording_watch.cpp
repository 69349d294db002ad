#include "src/ui/recording_watch.hpp"

#include <vector>

namespace quorvane {

HostStatus host_status(const kovra::HostCallbacks& host) {
  if (!host.read_record) return {};
  const std::vector<std::uint8_t> record = kovra::host_read_record(host);
  const std::string text(record.begin(), record.end());
  HostStatus status;
  std::string* items[] = {&status.fault, &status.loss, &status.fault_detail};
  std::size_t from = 0;
  for (std::size_t i = 0; i < 3 && from <= text.size(); ++i) {
    // The detail is all that follows; the others end at their line break.
    const std::size_t end = i == 2 ? std::string::npos : text.find('\n', from);
    *items[i] = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return status;
}

std::optional<std::string> take_new_loss(RecordingWatch& watch) {
  if (watch.host_loss.empty() || watch.host_loss == watch.loss_said) return std::nullopt;
  watch.loss_said = watch.host_loss;
  return watch.host_loss;
}

const std::string& notice_tooltip(const RecordingNotice& notice) {
  return notice.detail.empty() ? notice.text : notice.detail;
}

RecordingNotice watch_recording(RecordingWatch& watch, std::uint64_t write_position, bool paused,
                                double now, const kovra::HostCallbacks* host) {
  if (watch.last_position != write_position || paused) {
    if (watch.last_position.has_value() && watch.last_position != write_position) {
      watch.ever_moved = true;
    }
    watch.last_position = write_position;
    watch.moved_at = now;
  }
  if (host != nullptr && (!watch.asked_at || now - *watch.asked_at >= kHostFaultPollSeconds ||
                          now < *watch.asked_at)) {
    watch.asked_at = now;
    HostStatus status = host_status(*host);
    watch.host_fault = std::move(status.fault);
    watch.host_fault_detail = std::move(status.fault_detail);
    watch.host_loss = std::move(status.loss);
  }

  RecordingNotice notice;
  notice.stalled = watch.ever_moved && now - watch.moved_at >= kRecordingStallSeconds;
  // Every fault the host reports means the input is not recorded: either nothing is (no output
  // stream drives the recorder) or silence is, in place of the source that was lost.
  if (!watch.host_fault.empty()) {
    notice.text = watch.host_fault;
    if (!watch.host_fault_detail.empty()) {
      notice.detail = watch.host_fault + "\n" + watch.host_fault_detail;
    }
  } else if (notice.stalled) {
    notice.text = "not recording: no audio arrives from the host";
  }
  return notice;
}

}  // namespace quorvane
