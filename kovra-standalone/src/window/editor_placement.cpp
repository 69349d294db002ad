/*
 * Computes the X11 window manager's size hints and the centred position of the plug-in editor
 * inside the host window, and paces how often that centring is checked. Sizes are scaled from
 * editor units to physical pixels and capped at the largest signed 32-bit value that the hint
 * fields hold.
 */
#include "kovra-standalone/src/window/editor_placement.hpp"

#include <algorithm>
#include <limits>

#include "platform/numeric.hpp"

namespace kovra::standalone {
namespace {

constexpr std::int64_t kHintLimit = 2147483647;

// Anything above the signed 32-bit range becomes 2147483647.
std::int32_t capped(std::uint32_t v) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(v, kHintLimit));
}

}  // namespace

std::uint32_t hint_pixels(std::uint32_t logical, double scale) {
  // No limit maps to 0, which editor_size_hints reads as unbounded. A size of 1 at scale 0.4 also
  // rounds to 0.
  if (logical == kNoSizeLimit) return 0;
  return saturate_round<std::uint32_t>(static_cast<double>(logical) * scale);
}

window::X11SizeHints editor_size_hints(EditorSize min, EditorSize max,
                                       std::optional<EditorSize> step,
                                       std::optional<EditorSize> aspect, double scale) {
  using Hints = window::X11SizeHints;
  Hints hints;
  // Minimums are at least 1 pixel. For example, a minimum of 400 × 300 at scale 1.5 gives 600 ×
  // 450.
  hints.min_width = std::max(capped(hint_pixels(min.width, scale)), 1);
  hints.min_height = std::max(capped(hint_pixels(min.height, scale)), 1);
  const std::uint32_t max_w = hint_pixels(max.width, scale);
  const std::uint32_t max_h = hint_pixels(max.height, scale);
  // Zero, whether from no limit or from a size that scales to nothing, leaves the maximum
  // unbounded.
  hints.max_width = max_w == 0 ? static_cast<std::int32_t>(kHintLimit) : capped(max_w);
  hints.max_height = max_h == 0 ? static_cast<std::int32_t>(kHintLimit) : capped(max_h);
  hints.flags = Hints::kMinSize | Hints::kMaxSize;
  const std::uint32_t step_w = step ? hint_pixels(step->width, scale) : 0;
  const std::uint32_t step_h = step ? hint_pixels(step->height, scale) : 0;
  // Increments are set only when both axes have a non-zero step, and they count from the minimum
  // size as the base.
  if (step_w != 0 && step_h != 0) {
    hints.width_inc = capped(step_w);
    hints.height_inc = capped(step_h);
    hints.base_width = hints.min_width;
    hints.base_height = hints.min_height;
    hints.flags |= Hints::kResizeInc | Hints::kBaseSize;
  }
  // The aspect is a ratio, so it goes in unscaled.
  if (aspect && aspect->width != 0 && aspect->height != 0) {
    hints.aspect_width = capped(aspect->width);
    hints.aspect_height = capped(aspect->height);
    hints.flags |= Hints::kAspect;
  }
  return hints;
}

Offset centred_offset(std::uint32_t outer_width, std::uint32_t outer_height,
                      std::uint32_t inner_width, std::uint32_t inner_height) {
  auto centre = [](std::uint32_t outer, std::uint32_t inner) {
    // An editor larger than the window would give a negative offset, which is clamped to 0. Outer
    // 800 and inner 600 give 100; outer 500 and inner 600 give 0.
    const std::int64_t d = (static_cast<std::int64_t>(outer) - inner) / 2;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, 0, kHintLimit));
  };
  return {centre(outer_width, inner_width), centre(outer_height, inner_height)};
}

// The first call opens a follow window from `now`. Inside it every frame checks. After it, a frame
// checks only once next_quiet_check_ is reached, and each check moves that mark kQuietInterval on.
// A frame at 990 ms inside the window sets the mark to 1490 ms, so the first quiet check falls at
// 1490 ms.
bool CentringSchedule::due(Instant now) {
  if (!started_) {
    started_ = true;
    size_changed(now);
  }
  if (now >= follow_until_ && now < next_quiet_check_) return false;
  next_quiet_check_ = now + kQuietInterval;
  return true;
}

}  // namespace kovra::standalone
