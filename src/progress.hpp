// How far a long piece of work on a clip has come (reading or writing a WAV file, measuring its
// loudness), and whether it should give up. The editor runs such work as a job on the task pool
// and shows the fraction on its status line; a job whose plug-in instance is closing stops.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>

namespace quorvane {

// Told the fraction done (0 to 1); answers false when the work is to stop.
using ProgressSink = std::function<bool(double)>;

// The message of work that stopped because its sink said so.
inline constexpr std::string_view kWorkCancelled = "cancelled";

// The stretch [from, to] of the whole work's fraction that one step of it covers.
class ProgressSpan {
 public:
  ProgressSpan() = default;  // reports to nobody and never stops
  explicit ProgressSpan(const ProgressSink* sink, double from = 0.0, double to = 1.0)
      : sink_(sink), from_(from), to_(to) {}

  // Reports `part` (0 to 1) of this stretch; false: stop.
  bool report(double part) const {
    if (sink_ == nullptr || !*sink_) return true;
    return (*sink_)(from_ + (to_ - from_) * std::clamp(part, 0.0, 1.0));
  }
  // Reports `done` of `total` units.
  bool report(std::uint64_t done, std::uint64_t total) const {
    return report(total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total));
  }

  // The part [a, b] (fractions of this stretch) of this stretch.
  ProgressSpan part(double a, double b) const {
    return ProgressSpan(sink_, from_ + (to_ - from_) * a, from_ + (to_ - from_) * b);
  }

 private:
  const ProgressSink* sink_ = nullptr;
  double from_ = 0.0;
  double to_ = 1.0;
};

}  // namespace quorvane
