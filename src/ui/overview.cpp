#include "src/ui/overview.hpp"

#include "src/ui/palette.hpp"
#include "src/ui/waveform_paint.hpp"

namespace quorvane {

WaveformView live_overview_view(float left, float top, float right, float bottom,
                                double frames_per_point, std::uint64_t write_position) {
  const double width = static_cast<double>(right - left);
  return WaveformView{left,
                      top,
                      right,
                      bottom,
                      static_cast<double>(write_position) - width * frames_per_point,
                      frames_per_point};
}

void source_overview(EditorState& state, const FrameSnapshot& snapshot) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  if (avail.x <= 0.0f || avail.y <= 0.0f) return;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 end(origin.x + avail.x, origin.y + avail.y);
  painter.AddRectFilled(origin, end, im_colour(kViewBackground));
  painter.AddRect(origin, end, im_colour(kOutline));
  ImGui::Dummy(avail);
  if (!snapshot.ring) return;
  const WaveformView view = live_overview_view(
      origin.x, origin.y, end.x, end.y, state.overview_frames_per_point, snapshot.write_position);
  paint_waveform_guides(painter, view, snapshot.sample_rate,
                        static_cast<double>(snapshot.write_position), kCaptionGrey);
  const SpectralStore* spectral = state.color_by_energy ? snapshot.spectral.get() : nullptr;
  update_ring_column_cache(state.overview_waveform, view, *snapshot.ring, spectral,
                           snapshot.held_start, snapshot.write_position);
  paint_spectral_waveform(painter, rect_of(view), state.overview_waveform, kAccent,
                          state.color_by_energy ? SpectralMode{0} : kSpectralOff);
}

}  // namespace quorvane
