/*
 * Keeps the overview's view still while the user works in it and animates it back afterwards,
 * using the hold stored in EditorState::overview_hold. Each frame update_hold switches between
 * Live, Held and Returning from whether the strip is engaged. zoom_for_drag enters ZoomingIn or
 * Zoomed when a selection drag starts, and animate_hold advances the two animated states by the
 * frame's clock. Every hold carries the view to restore and whether to resume following live.
 */
#include "src/ui/panels/overview_hold.hpp"

#include <cmath>
#include <limits>

#include "kovra-gui-bridge/src/gui_context.hpp"

namespace quorvane {

namespace {

using Hold = OverviewHold::Tag;

constexpr double kZoomSeconds = 10.0;
constexpr double kReturnDelay = 0.18;
constexpr double kReturnDuration = 0.32;
constexpr double kZoomInDuration = 0.14;

double smoothstep(double t) {
  return t * t * (3.0 - 2.0 * t);
}

double log_lerp(double from, double to, double e) {
  return std::exp(std::log(from) + (std::log(to) - std::log(from)) * e);
}

// Asks for a redraw so an animation keeps advancing with no input; without a current GUI context
// it does nothing.
void request_frame() {
  if (auto* gui = kovra::gui::GuiContext::current()) gui->request_redraw_after(0.0);
}

}  // namespace

double clamp_finite(double x, double lo, double hi) {
  if (std::isnan(x)) return lo;
  return std::clamp(x, lo, std::max(lo, hi));
}

void hold_view(EditorState& state, bool resume_live, double start, double fpp) {
  OverviewHold hold;
  hold.tag = Hold::Held;
  hold.resume_live = resume_live;
  hold.restore_start = start;
  hold.restore_frames_per_point = fpp;
  state.overview_hold = hold;
}

void hold_moved_view(EditorState& state) {
  state.overview_follow_live = false;
  // The restore target is the current view, so a later release glides to where the user left the
  // view rather than back to live.
  hold_view(state, false, state.overview_start, state.overview_frames_per_point);
}

void returning_becomes_live(EditorState& state) {
  if (state.overview_hold.tag == Hold::Returning) {
    state.overview_hold = OverviewHold{};
    state.overview_follow_live = false;
  }
}

void update_hold(EditorState& state, const OverviewFrame& frame, bool engaged) {
  OverviewHold& hold = state.overview_hold;
  if (engaged) {
    // First engagement remembers the view as it is now; re-engaging during a glide holds it
    // mid-way but keeps the older restore target.
    if (hold.tag == Hold::Live) {
      hold_view(state, state.overview_follow_live, state.overview_start,
                state.overview_frames_per_point);
    } else if (hold.tag == Hold::Returning) {
      hold_view(state, hold.resume_live, hold.restore_start, hold.restore_frames_per_point);
    }
    return;
  }
  // Releasing after a drag's zoom always heads back to live; a plain hold goes back to what it
  // remembered.
  if (hold.tag == Hold::Held || hold.tag == Hold::ZoomingIn || hold.tag == Hold::Zoomed) {
    const bool resume = hold.tag == Hold::Held ? hold.resume_live : true;
    OverviewHold back;
    back.tag = Hold::Returning;
    back.resume_live = resume;
    back.from_start = state.overview_start;
    back.from_frames_per_point = state.overview_frames_per_point;
    back.restore_start = hold.restore_start;
    back.restore_frames_per_point = hold.restore_frames_per_point;
    back.started_at = frame.now;
    hold = back;
    state.overview_follow_live = false;
  }
}

void animate_hold(EditorState& state, const OverviewFrame& frame) {
  OverviewHold& hold = state.overview_hold;
  if (hold.tag == Hold::Returning) {
    // Nothing moves for the first 0.18 s after release, then the glide runs 0.32 s: 0.34 s after
    // release t is 0.5.
    const double t =
        std::clamp((frame.now - hold.started_at - kReturnDelay) / kReturnDuration, 0.0, 1.0);
    const double e = smoothstep(t);
    double target_fpp = frame.live_fpp();
    double target_start = static_cast<double>(frame.first);
    // A restored view is clamped into the current held range, which may have changed since it was
    // remembered.
    if (!hold.resume_live) {
      target_fpp =
          clamp_finite(hold.restore_frames_per_point, kMinFramesPerPoint, frame.live_fpp());
      target_start = clamp_finite(hold.restore_start, static_cast<double>(frame.first),
                                  frame.start_limit(target_fpp));
    }
    state.overview_start = hold.from_start + (target_start - hold.from_start) * e;
    state.overview_frames_per_point = log_lerp(hold.from_frames_per_point, target_fpp, e);
    state.overview_follow_live = false;
    // At the end the view is set exactly to the target, and following resumes only if the hold
    // asked for it.
    if (t >= 1.0) {
      state.overview_start = target_start;
      state.overview_frames_per_point = target_fpp;
      state.overview_follow_live = hold.resume_live;
      hold = OverviewHold{};
    } else {
      request_frame();
    }
  } else if (hold.tag == Hold::ZoomingIn) {
    const double t = std::clamp((frame.now - hold.started_at) / kZoomInDuration, 0.0, 1.0);
    const double fpp =
        log_lerp(hold.from_frames_per_point, hold.to_frames_per_point, smoothstep(t));
    state.overview_frames_per_point = fpp;
    // Keeps the anchor frame at the same fraction of the width while the scale changes: anchor
    // 48000, width 500, fraction 0.5 and fpp 96 give start 24000.
    state.overview_start = clamp_finite(
        static_cast<double>(hold.anchor_frame) - frame.wave_width * hold.anchor_fraction * fpp,
        static_cast<double>(frame.first), frame.start_limit(fpp));
    if (t >= 1.0) {
      hold.tag = Hold::Zoomed;
    } else {
      request_frame();
    }
  }
}

void zoom_for_drag(EditorState& state, const OverviewFrame& frame, std::uint64_t anchor,
                   std::uint32_t rate) {
  const double current = state.overview_frames_per_point;
  // Ten seconds across the width: 48000 Hz over 960 points gives 500 frames per point; rate 0
  // keeps the current scale.
  const double target =
      rate == 0 ? current : std::max(rate * kZoomSeconds / frame.wave_width, kMinFramesPerPoint);
  const double to = std::min(target, current);
  state.overview_follow_live = false;
  OverviewHold next;
  if (state.overview_hold.tag == Hold::Live) {
    next.resume_live = state.overview_follow_live;
    next.restore_start = state.overview_start;
    next.restore_frames_per_point = current;
  } else {
    next.resume_live = state.overview_hold.resume_live;
    next.restore_start = state.overview_hold.restore_start;
    next.restore_frames_per_point = state.overview_hold.restore_frames_per_point;
  }
  if (std::fabs(to - current) <= std::numeric_limits<double>::epsilon()) {
    next.tag = Hold::Zoomed;
  } else {
    next.tag = Hold::ZoomingIn;
    next.from_frames_per_point = current;
    next.to_frames_per_point = to;
    next.anchor_frame = anchor;
    next.anchor_fraction = std::clamp(
        ((static_cast<double>(anchor) - state.overview_start) / current) / frame.wave_width, 0.0,
        1.0);
    next.started_at = frame.now;
  }
  state.overview_hold = next;
}

}  // namespace quorvane
