/*
 * Lays out the bottom effect strip in one ImGui pass per frame and turns each click into an edit,
 * audition or export call in that same frame. strip_button works out each StripAction's label,
 * least width, enabled flag and hover text from the editor state. button draws that face and
 * reports a click only when the face is enabled. run_action refuses clip edits while a job is
 * busy, except COPY and LUFS-I, and otherwise dispatches to one action. The numeric fields, curve
 * combos and CLIP switch write straight into EditorState, where the actions read them when
 * clicked. effect_strip_panel_contents wraps every section in a 3-point item spacing and puts a
 * full-height separator between each pair.
 */
#include "src/ui/panels/effect_strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <span>

#include "kovra-gui-bridge/src/font.hpp"
#include "src/clip_naming.hpp"
#include "src/ui/actions/audition_controls.hpp"
#include "src/ui/actions/edit_actions.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/actions/undo_redo.hpp"
#include "src/ui/editor_jobs.hpp"
#include "src/ui/widgets/gui_scopes.hpp"
#include "src/ui/widgets/palette.hpp"

namespace quorvane {

namespace {

using kovra::gui::FontFamily;

// The gap between buttons, between rows and around separators; effect_strip_panel_contents also
// sets it as ImGui's item spacing for the whole strip.
constexpr float kSpacing = 3.0f;
constexpr float kButtonHeight = 20.0f;
// The width a separator reserves; its line is drawn at the middle, 3 points in.
constexpr float kSeparatorWidth = 6.0f;
// The button face of CLIP ACTIONS, FADES and AUDITION: the widest label ("SILENCE" in 52
// points) still fits with the frame's padding.
constexpr float kButtonFontSize = 10.0f;
// The LEVEL section's smaller face; the frame padding is derived from it so its fields and buttons
// still come out 20 points tall.
constexpr float kLevelFontSize = 8.0f;
constexpr float kFieldWidth = 62.0f;
constexpr float kCurveBoxWidth = 44.0f;

// The LOOP and SYNC pill uses the accent track when on and the outline track when off; the knob is
// white in both states.
constexpr Rgb kSwitchOn = kAccent;
constexpr Rgb kSwitchOff = kOutline;
constexpr Rgb kKnob{255, 255, 255};

// PASTE's hover when the clipboard fits, or when there is no clipboard at all; PASTE sets
// hover_when_disabled, so this text also shows on the disabled button.
constexpr const char* kPasteHover =
    "Overwrite from the yellow marker, extending only past the clip end";
constexpr const char* kPasteMismatch =
    "Clipboard channel count or sample rate does not match this clip";

// COPY, CUT, SILENCE, DELETE and CROP are enabled only when a clip is loaded and an EDIT selection
// exists.
bool has_clip_and_selection(const EditorState& state) {
  return state.clip && state.edit_selection;
}

// REVERSE needs two frames: of the selection, or of the whole clip without one.
bool reversible(const EditorState& state) {
  if (!state.clip) return false;
  // With a selection, only its length counts: start 10 and end 12 gives two frames and enables
  // REVERSE, while end 11 gives one and disables it. An inverted selection fails the first test
  // before its difference is taken.
  if (const auto& s = state.edit_selection) return s->end > s->start && s->end - s->start >= 2;
  return state.clip->frames >= 2;
}

// CLEAR is live while anything is left to clear: a clip, selection, marker, audition start or
// previewed file.
bool clearable(const EditorState& state) {
  return state.clip || state.edit_selection || state.marker || state.audition_start ||
         state.clip_list.previewed_file;
}

// Each StripAction case returns exactly one action call. COPY and LUFS-I skip the busy check, so
// those two are still dispatched while a job holds the clip.
void run_action(StripAction action, EditorState& state, HostPtr host) {
  // A job that replaces or measures the clip would lose or misapply an edit made meanwhile.
  if (action != StripAction::Copy && action != StripAction::Lufs &&
      refuse_clip_edit_while_busy(state)) {
    return;
  }
  switch (action) {
    case StripAction::Copy:
      return action_copy(state);
    case StripAction::Cut:
      return action_ripple_remove(state, host, EditKind::Cut);
    case StripAction::Paste:
      return action_paste(state, host);
    case StripAction::Silence:
      return action_silence(state, host);
    case StripAction::Delete:
      return action_ripple_remove(state, host, EditKind::Delete);
    case StripAction::Crop:
      return action_crop(state, host);
    case StripAction::Clear:
      return clear_editor(state, host);
    case StripAction::Undo:
      return undo_action(state, host);
    case StripAction::Redo:
      return redo_action(state, host);
    case StripAction::Reverse:
      return action_reverse(state, host);
    case StripAction::Trim:
      return action_trim(state, host);
    case StripAction::Rotate:
      return action_rotate(state, host);
    case StripAction::Wrap:
      return action_wrap(state, host);
    case StripAction::FadeIn:
      return action_fade(state, host, FadeDirection::In);
    case StripAction::FadeOut:
      return action_fade(state, host, FadeDirection::Out);
    case StripAction::Peak:
      // PEAK passes the target dB field's value as it stands at click time.
      return action_normalize(state, host, NormalizeBy::Peak, EditKind::PeakNormalization, "peak",
                              state.peak_target_db);
    case StripAction::Lufs:
      return start_lufs_normalization(state, host);
    case StripAction::Gain:
      return action_gain(state, host);
  }
}

// A button of at least its listed width and 20 points; a disabled one does nothing.
bool button(const StripButton& face) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The label's width, ignoring any text after "##", plus the frame padding on both sides. A wider
  // label widens the button: with a padding of 4, a 40-point label needs 48 points, which
  // overrides a listed 44.
  const float text = ImGui::CalcTextSize(face.label, nullptr, true).x + 2.0f * style.FramePadding.x;
  ImGui::BeginDisabled(!face.enabled);
  const bool clicked = ImGui::Button(face.label, ImVec2(std::max(face.width, text), kButtonHeight));
  ImGui::EndDisabled();
  // A disabled button shows its hover only when hover_when_disabled is set, as PASTE and PLAY do,
  // so the reason it is off stays readable.
  const ImGuiHoveredFlags flags =
      face.hover_when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0;
  if (face.hover != nullptr && ImGui::IsItemHovered(flags)) ImGui::SetTooltip("%s", face.hover);
  // A click counts only on an enabled face.
  return clicked && face.enabled;
}

// The face is rebuilt from the current state every frame, so its enabled flag matches the state
// the action will see when run in the same frame.
void action_button(EditorState& state, HostPtr host, StripAction action) {
  if (button(strip_button(state, action))) run_action(action, state, host);
}

// Draws the caption straight into the draw list at 8 points, 1 point below the cursor. It then
// reserves a width by 10 dummy, so the buttons start under it and the group is at least that wide.
void section_label(const char* text, float width) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  {
    FontScope font(FontFamily::Proportional, 8.0f);
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                                        ImVec2(pos.x, pos.y + 1.0f), im_colour(kCaptionGrey), text);
  }
  ImGui::Dummy(ImVec2(width, 10.0f));
}

// Draws a line down the middle of a 6-point gap, as tall as the height passed in. It leaves the
// cursor on the same line, so the next section's group starts to its right.
void section_separator(float height) {
  ImGui::SameLine(0.0f, kSpacing);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float x = pos.x + kSeparatorWidth / 2.0f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(x, pos.y), ImVec2(x, pos.y + height),
                                      im_colour(kOutline), 1.0f);
  ImGui::Dummy(ImVec2(kSeparatorWidth, height));
  ImGui::SameLine(0.0f, kSpacing);
}

void clip_actions_section(EditorState& state, HostPtr host) {
  // The font scope lasts until the section returns, so all three rows use the 10-point monospace
  // face.
  FontScope font(FontFamily::Monospace, kButtonFontSize);
  static constexpr StripAction kClipboardRow[] = {StripAction::Copy, StripAction::Cut,
                                                  StripAction::Paste, StripAction::Silence,
                                                  StripAction::Delete};
  static constexpr StripAction kHistoryRow[] = {StripAction::Crop, StripAction::Clear,
                                                StripAction::Undo, StripAction::Redo};
  static constexpr StripAction kTransformRow[] = {StripAction::Reverse, StripAction::Trim,
                                                  StripAction::Rotate, StripAction::Wrap};
  ImGui::BeginGroup();
  section_label("CLIP ACTIONS", 224.0f);
  // Three rows (clipboard edits, crop/clear/history, transforms). Buttons after the first in a row
  // join its line, and each new row starts below the previous one.
  const std::span<const StripAction> rows[] = {kClipboardRow, kHistoryRow, kTransformRow};
  for (const std::span<const StripAction> row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) ImGui::SameLine(0.0f, kSpacing);
      action_button(state, host, row[i]);
    }
  }
  ImGui::EndGroup();
}

// SCurve falls through to the shared return, so any value outside the two named cases also reads
// S-CURVE.
const char* curve_name(FadeCurve curve) {
  switch (curve) {
    case FadeCurve::Lin:
      return "LIN";
    case FadeCurve::Pow:
      return "POW";
    case FadeCurve::SCurve:
      break;
  }
  return "S-CURVE";
}

void fade_curve_combo(const char* id, FadeCurve& curve) {
  constexpr std::array<FadeCurve, 3> kItems = {FadeCurve::Lin, FadeCurve::Pow, FadeCurve::SCurve};
  FontScope font(FontFamily::Monospace, 9.0f);
  // The vertical padding centres the 9-point text in the 20-point button height: (20 − 9) / 2 =
  // 5.5 points above and below.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(3.0f, (kButtonHeight - ImGui::GetFontSize()) / 2.0f));
  ImGui::SetNextItemWidth(kCurveBoxWidth);
  // The arrow is hidden to fit the 44-point box. A pick writes the curve into the editor state
  // that the IN and OUT actions read.
  if (ImGui::BeginCombo(id, curve_name(curve), ImGuiComboFlags_NoArrowButton)) {
    for (const FadeCurve item : kItems) {
      if (ImGui::Selectable(curve_name(item), item == curve)) curve = item;
    }
    ImGui::EndCombo();
  }
  ImGui::PopStyleVar();
}

void fades_section(EditorState& state, HostPtr host) {
  FontScope font(FontFamily::Monospace, kButtonFontSize);
  ImGui::BeginGroup();
  // IN and its curve share the first row; OUT and its curve start the second, because no SameLine
  // precedes OUT.
  section_label("FADES \u00b7 SELECT RANGE", 96.0f);
  action_button(state, host, StripAction::FadeIn);
  ImGui::SameLine(0.0f, kSpacing);
  fade_curve_combo("##fade_in_curve", state.fade_in_curve);
  action_button(state, host, StripAction::FadeOut);
  ImGui::SameLine(0.0f, kSpacing);
  fade_curve_combo("##fade_out_curve", state.fade_out_curve);
  ImGui::EndGroup();
}

// A numeric field: drag for 0.1 per point, click to type; the value stays inside its range.
void value_field(const char* id, float& value, float low, float high, const char* format,
                 const char* hover) {
  ImGuiIO& io = ImGui::GetIO();
  // The click-to-type setting is global to ImGui, so it is switched on only around this one field
  // and restored right after.
  const bool click_to_type = io.ConfigDragClickToInputText;
  io.ConfigDragClickToInputText = true;
  ImGui::SetNextItemWidth(kFieldWidth);
  // AlwaysClamp also clamps typed input, so typing 30 into the peak field stores 6.
  ImGui::DragFloat(id, &value, 0.1f, low, high, format, ImGuiSliderFlags_AlwaysClamp);
  io.ConfigDragClickToInputText = click_to_type;
  // A value dragged back to zero reads +0.0, not -0.0.
  if (value == 0.0f) value = 0.0f;
  if (hover != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
}

void level_section(EditorState& state, HostPtr host) {
  FontScope font(FontFamily::Monospace, kLevelFontSize);
  // Padding 4 across, and vertically (20 − 8) / 2 = 6 at the 8-point face, so these controls match
  // the 20-point buttons.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(4.0f, (kButtonHeight - ImGui::GetFontSize()) / 2.0f));
  ImGui::BeginGroup();
  // First row: PEAK, its target, LUFS-I, its target. GAIN starts a second row with its field and
  // the CLIP switch, because no SameLine precedes it.
  section_label("LEVEL \u00b7 RANGE/ALL", 221.0f);
  action_button(state, host, StripAction::Peak);
  ImGui::SameLine(0.0f, kSpacing);
  value_field("##peak_target_db", state.peak_target_db, -24.0f, 6.0f, "%.1fdB", nullptr);
  ImGui::SameLine(0.0f, kSpacing);
  action_button(state, host, StripAction::Lufs);
  ImGui::SameLine(0.0f, kSpacing);
  value_field("##lufs_target", state.lufs_target, -48.0f, 0.0f, "%.1fLUFS",
              "Integrated loudness target; EBU R 128's programme target is \u221223 LUFS");
  action_button(state, host, StripAction::Gain);
  ImGui::SameLine(0.0f, kSpacing);
  value_field("##gain_db", state.gain_db, -12.0f, 12.0f, "%+.1fdB",
              "Relative gain from \u221212.0 to +12.0 dB");
  ImGui::SameLine(0.0f, kSpacing);
  // CLIP is tinted while hard clipping is on.
  if (state.hard_clip) ImGui::PushStyleColor(ImGuiCol_Button, im_colour_vec({37, 70, 76, 89}));
  // The pop below follows was_on, not state.hard_clip: the click flips the flag in between, and
  // popping by the new value would unbalance the colour stack.
  const bool was_on = state.hard_clip;
  const StripButton clip{"CLIP", 44.0f, true,
                         "After PEAK, LUFS-I, or GAIN, hard-clip the processed range to PCM full "
                         "scale"};
  if (button(clip)) {
    state.hard_clip = !state.hard_clip;
    set_status(state, state.hard_clip ? "PCM clipping on" : "PCM clipping off");
  }
  if (was_on) ImGui::PopStyleColor();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

// LOOP and SYNC: a 44 x 40 cell with a pill switch and its four-letter label under it.
bool audition_toggle(bool selected, const char* label) {
  const ImVec2 cell = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(label, ImVec2(44.0f, 40.0f));
  // A cell out of view skips drawing but still reports its click.
  if (!ImGui::IsItemVisible()) return clicked;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  // The pill is centred 22 points across and 14 down, 32 by 16 with 8-point rounding. The 6-point
  // knob sits 8 points right of centre when on and 8 left when off.
  const ImVec2 centre(cell.x + 22.0f, cell.y + 14.0f);
  painter.AddRectFilled(ImVec2(centre.x - 16.0f, centre.y - 8.0f),
                        ImVec2(centre.x + 16.0f, centre.y + 8.0f),
                        im_colour(selected ? kSwitchOn : kSwitchOff), 8.0f);
  painter.AddCircleFilled(ImVec2(centre.x + (selected ? 8.0f : -8.0f), centre.y), 6.0f,
                          im_colour(kKnob), 16);
  FontScope font(FontFamily::Proportional, 10.0f);
  const ImVec2 size = ImGui::CalcTextSize(label);
  // The label is centred across the 44-point cell, and the bottom of its text sits 2 points above
  // the cell's bottom edge.
  painter.AddText(ImVec2(cell.x + (44.0f - size.x) / 2.0f, cell.y + 40.0f - 2.0f - size.y),
                  im_colour(kNearWhite), label);
  return clicked;
}

void audition_section(EditorState& state, HostPtr host, const FrameSnapshot& snapshot) {
  // SYNC is read once, before drawing. PLAY's face and the SYNC click's branch both act on the
  // state as it was at the start of the frame.
  const bool sync = sync_enabled(state);
  FontScope font(FontFamily::Monospace, kButtonFontSize);
  ImGui::BeginGroup();
  section_label("AUDITION", 91.0f);
  // Without a host, PLAY shows as stopped.
  const bool playing = host != nullptr && audition_playing(state, *host, snapshot);
  const StripButton play = play_button(sync, playing);
  ImGui::PushID("play");
  if (button(play)) {
    // A click while playing stops the audition; otherwise it toggles audition using this frame's
    // snapshot.
    if (playing) {
      action_stop_audition(state, host);
    } else {
      action_toggle_audition(state, host, snapshot);
    }
  }
  ImGui::PopID();
  // LOOP is a host setting: it reads as off and ignores clicks without a host.
  if (audition_toggle(host != nullptr && loop_enabled(*host), "LOOP") && host != nullptr) {
    action_toggle_loop(*host);
  }
  ImGui::SameLine(0.0f, kSpacing);
  const bool sync_clicked = audition_toggle(sync, "SYNC");
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("Follow host transport play/stop and restart from the yellow marker");
  }
  // Switching SYNC off and on go through separate actions; only switching it on needs the
  // snapshot.
  if (sync_clicked) {
    if (sync) {
      action_sync_off(state, host);
    } else {
      action_toggle_sync(state, host, snapshot);
    }
  }
  ImGui::EndGroup();
}

}  // namespace

// Most faces rest on two tests: clip for whole-clip actions and ranged for selection actions.
// PASTE, CLEAR, UNDO, REDO and REVERSE have their own tests. A value matching no case gets the
// default face: an empty label, disabled, with no hover.
StripButton strip_button(const EditorState& state, StripAction action) {
  const bool clip = state.clip != nullptr;
  const bool ranged = has_clip_and_selection(state);
  switch (action) {
    case StripAction::Copy:
      return {"COPY", 38.0f, ranged, "Copy the selected EDIT range to the internal clipboard"};
    case StripAction::Cut:
      return {"CUT", 34.0f, ranged, "Copy the selection, remove it, and close the gap"};
    case StripAction::Paste: {
      // PASTE is enabled only when a clipboard exists and paste_compatible accepts it for this
      // clip. A clipboard that exists but fails switches the hover to the mismatch text.
      const bool fits =
          clip && state.clipboard_audio && paste_compatible(*state.clipboard_audio, *state.clip);
      const bool mismatch = !fits && state.clipboard_audio;
      return {"PASTE", 42.0f, fits, mismatch ? kPasteMismatch : kPasteHover, true};
    }
    case StripAction::Silence:
      return {"SILENCE", 52.0f, ranged, "Replace the selected frames with exact silence"};
    case StripAction::Delete:
      return {"DELETE", 46.0f, ranged,
              "Remove the selection, close the gap, and keep the clipboard"};
    case StripAction::Crop:
      return {"CROP", 46.0f, ranged,
              "Keep the selected bottom range and remove everything outside it"};
    case StripAction::Clear:
      return {"CLEAR", 46.0f, clearable(state), nullptr};
    case StripAction::Undo:
      return {"UNDO", 44.0f, clip && !state.history.undo.empty(),
              "Undo destructive edit \u00b7 Ctrl/Cmd+Z"};
    case StripAction::Redo:
      return {"REDO", 44.0f, clip && !state.history.redo.empty(),
              "Redo destructive edit \u00b7 Ctrl/Cmd+Shift+Z or Ctrl/Cmd+Y"};
    case StripAction::Reverse:
      return {"REVERSE", 62.0f, reversible(state),
              "Reverse the selected range, or the whole clip when unselected"};
    case StripAction::Trim:
      return {"TRIM", 42.0f, clip,
              "Trim joint-channel silence below \u221260 dBFS with 5 ms padding"};
    case StripAction::Rotate:
      return {"ROTATE", 52.0f, clip,
              "Move the selected terminal tail to the front and crossfade its second half into "
              "the old beginning"};
    case StripAction::Wrap:
      return {"WRAP", 44.0f, clip,
              "Crossfade the entire selected terminal tail over the clip start and trim exactly "
              "at the selection start"};
    case StripAction::FadeIn:
      return {"IN", 34.0f, clip, "Apply a fade in over the selected editor range"};
    case StripAction::FadeOut:
      return {"OUT", 34.0f, clip, "Apply a fade out over the selected editor range"};
    case StripAction::Peak:
      return {"PEAK", 44.0f, clip, nullptr};
    case StripAction::Lufs:
      return {"LUFS-I", 44.0f, clip,
              "Normalize gated, K-weighted integrated loudness over the range or clip"};
    case StripAction::Gain:
      return {"GAIN", 44.0f, clip, "Apply relative gain to the selected range or whole clip"};
  }
  return {};
}

StripButton play_button(bool sync, bool playing) {
  // While SYNC is on, PLAY is disabled but keeps a hover that says the host transport drives
  // playback.
  return {playing ? "\u25a0 STOP" : "\u25b6 PLAY", 91.0f, !sync,
          sync ? "Host transport controls playback while SYNC is enabled"
               : "Play or stop the whole bottom clip from the yellow marker",
          true};
}

ExportTooltips export_tooltips(const EditorState& state, const FrameSnapshot& snapshot) {
  if (!state.clip) {
    return {"Drag the bottom clip or selected range as a WAV",
            "Save the bottom clip or selected range as a WAV"};
  }
  // The name the save itself would take; without a usable export folder, the metadata's name.
  std::string shown;
  if (const auto planned = save_clip_name(state, snapshot)) {
    shown = planned->name;
  } else {
    const auto name = format_clip_file_name(state.metadata, naming_tempo(state, snapshot));
    // When the name cannot be formatted, the hover shows a fixed placeholder instead.
    shown = name.ok() ? *name : "invalid project name";
  }
  // Both hovers name the same file; only the verb differs.
  return {"Drag the bottom clip or selected range as:\n" + shown,
          "Save the bottom clip or selected range as:\n" + shown};
}

void effect_strip_panel_contents(EditorState& state, const kovra::EditorContext& context,
                                 const FrameSnapshot& snapshot) {
  // The host pointer can be null, as the checks in audition_section show. It is passed unchanged
  // to every section and action.
  const HostPtr host = context.callbacks.get();
  // The height is taken before any section draws, so every separator spans the full panel height.
  const float height = ImGui::GetContentRegionAvail().y;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSpacing, kSpacing));
  clip_actions_section(state, host);
  section_separator(height);
  fades_section(state, host);
  section_separator(height);
  level_section(state, host);
  section_separator(height);
  audition_section(state, host, snapshot);
  section_separator(height);
  // The tooltips go in as callbacks, so their text, which formats a file name, is built only when
  // export_section calls them.
  export_section(
      state, snapshot, [&] { return export_tooltips(state, snapshot).drag; },
      [&] { return export_tooltips(state, snapshot).save; });
  ImGui::PopStyleVar();
}

}  // namespace quorvane
