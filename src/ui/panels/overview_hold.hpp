// How the source overview's view is held while the user works in it and glides back afterwards:
// the hold transitions, the zoom-in and return animations, and the geometry of one frame that
// they and the overview's input handling share.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>

#include "src/ui/editor_state.hpp"
#include "src/ui/widgets/waveform_paint.hpp"

namespace quorvane {

// The live view's scale: `held` frames across `width` points (at least 1), never finer than
// the finest.
inline double live_frames_per_point(std::uint64_t held, double width) {
  return std::max(static_cast<double>(held) / std::max(width, 1.0), kMinFramesPerPoint);
}

// Everything one frame of the overview works with.
struct OverviewFrame {
  ImRect strip;    // the whole strip
  ImRect wave;     // the waveform rectangle
  ImRect toolbar;  // RESET and COLOR; the waveform never sees input here
  ImRect reset;
  ImRect color;
  double wave_width = 1.0;  // at least 1 for divisions
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  double now = 0.0;

  double live_fpp() const { return live_frames_per_point(last - first, wave_width); }
  double span(const EditorState& state) const {
    return state.overview_frames_per_point * wave_width;
  }
  float x_of(const EditorState& state, double frame) const {
    return wave.Min.x +
           static_cast<float>((frame - state.overview_start) / state.overview_frames_per_point);
  }
  double frame_at(const EditorState& state, float px) const {
    return static_cast<double>(px - wave.Min.x) * state.overview_frames_per_point +
           state.overview_start;
  }
  bool in_toolbar(ImVec2 p) const { return toolbar.Contains(p); }
  bool zoomed_in(const EditorState& state) const {
    return static_cast<double>(last - first) > span(state) * 1.001;
  }
  double start_limit(double fpp) const {
    return std::max(static_cast<double>(first), static_cast<double>(last) - wave_width * fpp);
  }
};

// x clamped to [lo, max(lo, hi)]; not a number gives lo.
double clamp_finite(double x, double lo, double hi);

// Held { resume_live, restore view }.
void hold_view(EditorState& state, bool resume_live, double start, double fpp);
// A wheel, pan or scrollbar move: the view stays where the user leaves it.
void hold_moved_view(EditorState& state);
// A returning glide stops where it is (the live view without following).
void returning_becomes_live(EditorState& state);
// Engaged (the pointer over the strip, or a press that began there) holds the view; released,
// it glides back.
void update_hold(EditorState& state, const OverviewFrame& frame, bool engaged);
// Advances a Returning or ZoomingIn hold and asks for another frame while it runs.
void animate_hold(EditorState& state, const OverviewFrame& frame);
// A selection drag starting away from the selection body zooms in to ten seconds across the
// width around `anchor` (never out).
void zoom_for_drag(EditorState& state, const OverviewFrame& frame, std::uint64_t anchor,
                   std::uint32_t rate);

}  // namespace quorvane
