#include "src/ui/recording_watch.hpp"

#include <vector>

namespace quorvane {

std::string host_fault_text(const kovra::HostCallbacks& host) {
  if (!host.read_record) return {};
  const std::vector<std::uint8_t> record = kovra::host_read_record(host);
  return std::string(record.begin(), record.end());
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
    watch.host_fault = host_fault_text(*host);
  }

  RecordingNotice notice;
  notice.stalled = watch.ever_moved && now - watch.moved_at >= kRecordingStallSeconds;
  // Every fault the host reports means the input is not recorded: either nothing is (no output
  // stream drives the recorder) or silence is, in place of the source that was lost.
  if (!watch.host_fault.empty()) {
    const std::size_t line_end = watch.host_fault.find('\n');
    notice.text = watch.host_fault.substr(0, line_end);
    if (line_end != std::string::npos) notice.detail = watch.host_fault;
  } else if (notice.stalled) {
    notice.text = "not recording: no audio arrives from the host";
  }
  return notice;
}

}  // namespace quorvane
