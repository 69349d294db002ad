// Whether the recording really goes on, as the header tells it. The REC face follows the
// "Record Pause" parameter, which says nothing about audio arriving: when the host stops feeding
// the recorder (its sound server went away, its output stream stopped) the ring stands still,
// and when the host's capture failed the ring records silence. The watch notices the first from
// the published write position and asks the host for its reason (the host's status record,
// read through the host callbacks), so the header can say "not recording: <reason>" until
// recording resumes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kovra-core/src/host_context.hpp"

namespace quorvane {

// How long the write position may stand still before the recording counts as stopped: many
// audio blocks, so a busy machine's late block does not flash a notice.
inline constexpr double kRecordingStallSeconds = 0.5;
// How often the host is asked for its reason.
inline constexpr double kHostFaultPollSeconds = 0.5;

struct RecordingWatch {
  std::optional<std::uint64_t> last_position;
  double moved_at = 0.0;
  bool ever_moved = false;  // stands still only counts once it was seen advancing
  std::optional<double> asked_at;
  std::string host_fault;         // the host's last answer; empty when it reports nothing wrong
  std::string host_fault_detail;  // the whole error behind host_fault, when it says more
  std::string host_loss;          // the host's line on captured audio it lost; empty while none was
  std::string loss_said;          // the last host_loss the status line showed
  std::uint64_t resize_failures_seen = 0;
};

// The host's status record (UTF-8 text), one item a line: the reason nothing (or silence) is
// recorded, one line that leads with what failed, empty when nothing is wrong; what captured
// audio the host lost so far, empty while none was; the whole error behind the reason, when it
// says more than the first line.
struct HostStatus {
  std::string fault;
  std::string loss;
  std::string fault_detail;
};
HostStatus host_status(const kovra::HostCallbacks& host);

// The host's line on lost audio once each time it changes (a new loss), else nothing.
std::optional<std::string> take_new_loss(RecordingWatch& watch);

struct RecordingNotice {
  std::string text;      // one line; empty: recording goes on
  std::string detail;    // the whole reason, for the tooltip; empty when `text` is all of it
  bool stalled = false;  // the ring stands still (the input level then reads nothing)
};

// What hovering over the notice shows: its detail, or its text when it has none.
const std::string& notice_tooltip(const RecordingNotice& notice);

// One frame's look at the recording at time `now` (seconds): the host's reason while it reports
// one (with the error behind it as the detail), or "not recording: no audio arrives from the
// host" while the ring stands still without one. A paused recorder stands still on purpose and is
// not reported as stalled.
RecordingNotice watch_recording(RecordingWatch& watch, std::uint64_t write_position, bool paused,
                                double now, const kovra::HostCallbacks* host);

}  // namespace quorvane
