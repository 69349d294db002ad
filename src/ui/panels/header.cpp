/*
 * Draws the editor's header row: logo and title on the left, a record block on the right, and the
 * status line centred in the space between them. editor_header measures the content region once
 * and places each part by absolute screen position. It returns the level text it drew. The buffer
 * length and record pause choices go to the host as gestures rather than being written into
 * params. The logo texture is decoded once and cached in ImGui's state storage under a hashed key.
 */
#include "src/ui/panels/header.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "platform/text/unicode.hpp"
#include "src/meters.hpp"
#include "src/ui/editor_host.hpp"
#include "src/ui/panels/header_rules.hpp"
#include "src/ui/panels/logo.hpp"
#include "src/ui/widgets/gui_scopes.hpp"
#include "src/ui/widgets/palette.hpp"

namespace quorvane {

namespace {

using kovra::gui::FontFamily;
using kovra::gui::gui_font;

// The combo is 6 points narrower than its 82-point area, leaving slack beside it.
constexpr float kLogoSize = 36.0f;
constexpr float kLevelWidth = 78.0f;
constexpr float kToggleWidth = 58.0f;
constexpr float kComboAreaWidth = 82.0f;
constexpr float kComboWidth = 76.0f;
constexpr float kRowHeight = 18.0f;

void header_title() {
  ImGui::BeginGroup();
  // A 1-point spacer nudges the title down.
  ImGui::Dummy(ImVec2(0.0f, 1.0f));
  {
    FontScope font(FontFamily::Proportional, 15.0f);
    TextColourScope colour(kNearWhite);
    ImGui::TextUnformatted("QUORVANE RECORDER");
  }
  {
    FontScope font(FontFamily::Proportional, 9.0f);
    TextColourScope colour(kCaptionGrey);
    ImGui::TextUnformatted("ALWAYS-ON AUDIO RECORDER");
  }
  ImGui::EndGroup();
}

// Each pick sends its index as a normalized choice through a host gesture. The parameter changes
// when the host applies the gesture, not here.
void buffer_length_items(const kovra::HostCallbacks& host, std::uint32_t current) {
  const auto count = static_cast<std::uint32_t>(kBufferLengthTexts.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string label(kBufferLengthTexts[i]);
    if (ImGui::Selectable(label.c_str(), i == current)) {
      host_gesture(host, kBufferLengthId, choice_normalized(i, count));
    }
  }
}

void buffer_length_combo(const kovra::HostCallbacks& host, const RecorderParams& params) {
  // The stored index is capped at kMaxBufferLengthIndex before it indexes kBufferLengthTexts.
  const std::uint32_t current =
      std::min(params.buffer_length.value.load(std::memory_order_relaxed), kMaxBufferLengthIndex);
  const std::string face(kBufferLengthTexts[current]);
  FontScope font(FontFamily::Monospace, 10.0f);
  ImGui::SetNextItemWidth(kComboWidth);
  if (ImGui::BeginCombo("##buffer_length", face.c_str())) {
    buffer_length_items(host, current);
    ImGui::EndCombo();
  } else if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("Recorded history length");
  }
}

// From the right edge leftwards: level readout, REC/HELD switch, buffer length choice.
std::string record_meter_block(const kovra::HostCallbacks& host, const RecorderParams& params,
                               const FrameSnapshot& snapshot, float right, float centre_y,
                               bool level_live) {
  const float top = centre_y - kRowHeight / 2.0f;
  // x starts at the right edge and steps left past each part: the level width, then a 6-point gap
  // plus the toggle, then an 8-point gap plus the combo area.
  float x = right - kLevelWidth;
  std::string level;
  {
    FontScope font(FontFamily::Monospace, 10.0f);
    // When the level is not live, the readout formats 0 instead of reading the meter.
    level = input_level_text(level_live ? kovra::host_meter_value(host, kInputPeakMeter) : 0.0f);
    const ImVec2 size = ImGui::CalcTextSize(level.c_str());
    // The readout is right-aligned in its 78-point slot and centred in the 18-point row. A text
    // wider than the slot starts at the slot's left edge.
    ImGui::SetCursorScreenPos(
        ImVec2(x + std::max(0.0f, kLevelWidth - size.x), top + (kRowHeight - size.y) / 2.0f));
    TextColourScope colour(kAccent);
    ImGui::TextUnformatted(level.c_str());
  }
  x -= 6.0f + kToggleWidth;
  {
    FontScope font(FontFamily::Monospace, 10.0f);
    // The face shows what the recorder publishes; the click decides from the parameter itself,
    // which stays current even while no audio arrives to publish a pause.
    TextColourScope colour(snapshot.paused ? kAmber : kAccent);
    ImGui::SetCursorScreenPos(ImVec2(x, top));
    const char* label = snapshot.paused ? "\u25a0 HELD##record" : "\u25cf REC##record";
    if (ImGui::Button(label, ImVec2(kToggleWidth, kRowHeight))) {
      // Sends 0 to resume when the parameter says paused, and 1 to pause otherwise.
      const bool pause_on = params.record_pause.value.load(std::memory_order_relaxed);
      host_gesture(host, kRecordPauseId, pause_on ? 0.0 : 1.0);
    }
  }
  x -= 8.0f + kComboAreaWidth;
  ImGui::SetCursorScreenPos(ImVec2(x, top));
  buffer_length_combo(host, params);
  return level;
}

// The whole text of the status line, in lines no wider than the window.
void status_tooltip(std::string_view text) {
  ImGui::BeginTooltip();
  const ImGuiStyle& style = ImGui::GetStyle();
  // Lines wrap at the viewport width less the window padding on both sides, but never narrower
  // than ten font heights.
  const float widest = ImGui::GetMainViewport()->Size.x - 2.0f * style.WindowPadding.x;
  ImGui::PushTextWrapPos(std::max(widest, ImGui::GetFontSize() * 10.0f));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void status_label(const std::string& status, std::string_view tooltip, bool is_error, float left,
                  float right, float top, float bottom) {
  const auto span = status_span(left, right);
  // Nothing is drawn when the status is empty, when status_span leaves no room between the side
  // blocks, or when the area has no height.
  if (status.empty() || !span || !(bottom > top)) return;
  FontScope font(FontFamily::Monospace, 9.0f);
  TextColourScope colour(is_error ? kAmber : kAccent);
  // One line: a line feed of a file name the status names shows as "\n".
  const std::string line = kovra::control_escaped(status);
  const char* begin = line.c_str();
  const char* end = begin + line.size();
  const ImVec2 size = ImGui::CalcTextSize(begin, end);
  const float width = span->right - span->left;
  // A text wider than the span starts at the span's left edge and is cut with an ellipsis at its
  // right. A narrower one is centred: a 120-point text in a 200-point span starts 40 points in.
  const float shown = std::min(size.x, width);
  const ImVec2 min(span->left + (width - shown) / 2.0f, top + (bottom - top - size.y) / 2.0f);
  const ImVec2 max(min.x + shown, min.y + size.y);
  // Clipped at the area's edges, not the text's, so the last glyph of a text that fits is whole.
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), min, ImVec2(span->right, bottom),
                            span->right, span->right, begin, end, &size);
  const ImRect rect(min, max);
  // The hover item covers only the drawn text. Hovering it shows the full status, or the given
  // tooltip when one is passed.
  const ImGuiID id = ImGui::GetID("##status");
  ImGui::ItemSize(rect);
  if (ImGui::ItemAdd(rect, id) && ImGui::IsItemHovered()) {
    status_tooltip(tooltip.empty() ? std::string_view(status) : tooltip);
  }
}

}  // namespace

// The first call decodes the logo PNG and creates a texture through the current GUI context; later
// calls return the stored id. With no context or a failed decode it returns 0 and stores nothing,
// so the next call tries again.
ImTextureID logo_texture() {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImHashStr("quorvane_logo");
  if (void* stored = storage->GetVoidPtr(key); stored != nullptr) {
    return static_cast<ImTextureID>(reinterpret_cast<std::uintptr_t>(stored));
  }
  auto* context = kovra::gui::GuiContext::current();
  if (context == nullptr) return 0;
  const auto image = decode_png_rgba(logo_png_bytes());
  if (!image.ok()) return 0;
  const ImTextureID id = context->create_texture(image->width, image->height, image->rgba);
  // The texture id is kept in the storage slot as a pointer-sized integer.
  storage->SetVoidPtr(key, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
  return id;
}

std::string editor_header(const kovra::HostCallbacks& host, const RecorderParams& params,
                          const FrameSnapshot& snapshot, const std::string& status,
                          bool status_is_error, bool level_live, std::string_view tooltip) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float left = origin.x;
  const float right = origin.x + avail.x;
  const float top = origin.y;
  const float bottom = origin.y + avail.y;
  const float centre_y = (top + bottom) / 2.0f;

  const ImTextureID logo = logo_texture();
  // The logo is centred vertically. A 0 texture still reserves its square, so the title keeps its
  // place.
  ImGui::SetCursorScreenPos(ImVec2(left, centre_y - kLogoSize / 2.0f));
  if (logo != 0) {
    ImGui::Image(logo, ImVec2(kLogoSize, kLogoSize));
  } else {
    ImGui::Dummy(ImVec2(kLogoSize, kLogoSize));
  }
  ImGui::SameLine(0.0f, 3.0f);
  // The title starts at the top of the row, 3 points right of the logo.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top));
  header_title();
  std::string level = record_meter_block(host, params, snapshot, right, centre_y, level_live);
  // The status label is placed last, between the areas the left and right blocks take.
  status_label(status, tooltip, status_is_error, left, right, top, bottom);
  return level;
}

}  // namespace quorvane
