/*
 * Draws the clip editor's central panel: a framed background over the whole free region, then, for
 * a clip with frames, its time labels and its waveform from the column cache, refitting the whole
 * clip to the width when fit_clip_view asks for it.
 */
#include "src/ui/clip_view.hpp"

#include <algorithm>

#include "src/ui/palette.hpp"
#include "src/ui/waveform_paint.hpp"

namespace quorvane {

void central_panel_contents(EditorState& state, const FrameSnapshot& /*snapshot*/) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  if (avail.x <= 0.0f || avail.y <= 0.0f) return;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 end(origin.x + avail.x, origin.y + avail.y);
  painter.AddRectFilled(origin, end, im_colour(kViewBackground));
  painter.AddRect(origin, end, im_colour(kOutline));
  ImGui::Dummy(avail);
  if (!state.clip || state.clip->frames == 0) return;
  if (state.fit_clip_view) {
    state.clip_view_start = 0.0;
    // Fitting spreads the clip over the panel width with a floor of 1e-3 frames per point: 48000
    // frames over 400 points gives 120 frames per point.
    state.clip_frames_per_point =
        std::max(static_cast<double>(state.clip->frames) / static_cast<double>(avail.x), 1e-3);
    state.fit_clip_view = false;
  }
  const WaveformView view{
      origin.x, origin.y, end.x, end.y, state.clip_view_start, state.clip_frames_per_point};
  paint_waveform_labels(painter, view, state.clip->sample_rate, kCaptionGrey);
  update_clip_column_cache(state.clip_waveform, view, *state.clip);
  paint_clip_waveform(painter, rect_of(view), state.clip_waveform, kAccent);
}

}  // namespace quorvane
