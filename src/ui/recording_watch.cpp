#include "src/ui/recording_watch.hpp"

#include <vector>

namespace quorvane {

HostStatus host_status(const kovra::HostCallbacks& host) {
  if (!host.read_record) return {};
  const std::vector<std::uint8_t> record = kovra::host_read_record(host);
  const std::string text(record.begin(), record.end());
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string::npos) return {text, {}};
  return {text.substr(0, line_end), text.substr(line_end + 1)};
}

std::optional<std::string> take_new_loss(RecordingWatch& watch) {
  if (watch.host_loss.empty() || watch.host_loss == watch.loss_said) return std::nullopt;
  watch.loss_said = watch.host_loss;
  return watch.host_loss;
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
    watch.host_loss = std::move(status.loss);
  }

  RecordingNotice notice;
  notice.stalled = watch.ever_moved && now - watch.moved_at >= kRecordingStallSeconds;
  // Every fault the host reports means the input is not recorded: either nothing is (no output
  // stream drives the recorder) or silence is, in place of the source that was lost.
  if (!watch.host_fault.empty()) {
    notice.text = "not recording: " + watch.host_fault;
  } else if (notice.stalled) {
    notice.text = "not recording: no audio arrives from the host";
  }
  return notice;
}

}  // namespace quorvane
