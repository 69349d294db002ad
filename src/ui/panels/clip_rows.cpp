/*
 * Draws the clip editor's two top rows with the GUI library: the grid row, which picks where the
 * musical grid comes from and edits the manual tempo, time signature and SNAP, and the metadata
 * row, which edits the project, type, form, root and scale that `state.metadata` holds. Each row
 * is one group drawn at a given rectangle and clipped to it. The grid row works on local copies of
 * `state.grid`, writes them all back after its widgets and then resolves the grid the view uses
 * this frame. The combos are built from `combo_entries`, and `ControlFont` keeps every control the
 * same height.
 */
#include "src/ui/panels/clip_rows.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "kovra-gui-bridge/src/font.hpp"
#include "platform/text/unicode.hpp"
#include "src/clip_naming.hpp"
#include "src/ui/widgets/palette.hpp"
#include "src/ui/widgets/text_field.hpp"
#include "src/ui/widgets/waveform_paint.hpp"

namespace quorvane {

namespace {

using kovra::gui::FontFamily;
using kovra::gui::gui_font;

// Every control and every `row_text` item is this tall; `ControlFont` pads frames to reach it.
constexpr float kControlHeight = 18.0f;
constexpr float kGridGap = 4.0f;
constexpr float kMetadataGap = 3.0f;
// The denominator combo stores these values themselves, not their positions.
constexpr std::array<std::uint8_t, 6> kDenominators = {1, 2, 4, 8, 16, 32};
// Indexed by `key_root`, with C at 0; `root_combo_items` looks the None entry up at `kNoKey`, so
// that constant has to be the index of "None".
constexpr std::array<std::string_view, 13> kRootLabels = {"C", "C#", "D", "D#", "E", "F",   "F#",
                                                          "G", "G#", "A", "A#", "B", "None"};

// Monospace text of `size` points in controls exactly 18 points tall.
class ControlFont {
 public:
  // Vertical padding is half of what the font leaves of 18 points: for size 8 that is 5 above and
  // 5 below. It is clamped at zero for a font taller than the control.
  explicit ControlFont(float size) {
    ImGui::PushFont(gui_font(FontFamily::Monospace, size));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(4.0f, std::max(0.0f, (kControlHeight - size) * 0.5f)));
  }
  // Pops in the reverse order of the pushes; copying is deleted so that no copy can pop a second
  // time.
  ~ControlFont() {
    ImGui::PopStyleVar();
    ImGui::PopFont();
  }
  ControlFont(const ControlFont&) = delete;
  ControlFont& operator=(const ControlFont&) = delete;
};

// Acts on the item submitted last, so it has to follow the widget it describes.
void hover_text(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// `label_of` gives an entry's text and `value_of` the value it stores; the entry whose value
// equals `value` is drawn as selected. The result is true on any click, even one on the entry that
// is already selected.
template <typename Label>
bool combo_entries(std::uint8_t& value, std::size_t count, Label&& label_of,
                   std::uint8_t (*value_of)(std::size_t)) {
  bool changed = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t v = value_of(i);
    // The value goes in as an id of its own: a label that ends in "#" ("C#") would run into a
    // "##" suffix and lose its "#" to the id.
    ImGui::PushID(v);
    const std::string label(label_of(i));
    if (ImGui::Selectable(label.c_str(), value == v)) {
      value = v;
      changed = true;
    }
    ImGui::PopID();
  }
  return changed;
}

// For lists whose stored value is simply the entry's position.
std::uint8_t index_value(std::size_t i) {
  return static_cast<std::uint8_t>(i);
}

// Opens a combo of `width` points whose list is at most `list_height` points tall.
bool begin_combo(const char* id, const char* preview, float width, float list_height) {
  // The size constraint applies to the combo's popup, so a longer list scrolls inside
  // `list_height` points; the width is left free.
  ImGui::SetNextItemWidth(width);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, list_height));
  return ImGui::BeginCombo(id, preview);
}

// Text laid out as an item as tall as the controls beside it, centred on them, so the row keeps
// one line.
void row_text(std::string_view text, float size, Rgb colour) {
  // The dummy reserves the text's width at control height so the layout moves on, and the text is
  // painted straight into the draw list, centred vertically: text 7 points tall sits 5.5 points
  // down.
  const ImVec2 extent = text_extent(size, text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(extent.x, kControlHeight));
  paint_text(*ImGui::GetWindowDrawList(), size,
             ImVec2(at.x, at.y + (kControlHeight - extent.y) * 0.5f), im_colour(colour), text);
}

// An empty label, which an out-of-range value produces, is shown as a single space.
std::string_view label_or_blank(std::string_view label) {
  return label.empty() ? std::string_view(" ") : label;
}

}  // namespace

// Manual is musical whatever the host reports; Host is musical only while the snapshot's musical
// data is valid; Time, and Host without valid data, give the default, non-musical grid.
ViewGrid resolve_view_grid(const ClipGrid& grid, const FrameSnapshot& snapshot) {
  if (grid.tempo_source == TempoSource::Manual) {
    return {true, GridSpec{grid.manual_bpm, grid.numerator, grid.denominator}};
  }
  if (grid.tempo_source == TempoSource::Host && snapshot.musical_valid) {
    return {true, GridSpec{snapshot.tempo_bpm, snapshot.numerator, snapshot.denominator}};
  }
  return {};
}

void caption_label(std::string_view text) {
  row_text(text, 7.0f, kCaptionGrey);
}

namespace {

// MUSICAL / TIME switches between the musical grid and the time grid; HOST follows the host's
// tempo and time signature while it reports them.
void grid_source_buttons(TempoSource& source, bool host_valid) {
  // `musical` is whether musical lines show now. The label changes while the "###" id stays the
  // same, so the button keeps its identity. A click from musical goes to Time; a click from time
  // goes to Host when the host is valid, else to Manual.
  const bool musical = source == TempoSource::Manual || (source == TempoSource::Host && host_valid);
  if (ImGui::Button(musical ? "MUSICAL###grid_mode" : "TIME###grid_mode")) {
    if (musical) {
      source = TempoSource::Time;
    } else {
      source = host_valid ? TempoSource::Host : TempoSource::Manual;
    }
  }
  hover_text("Switch between musical bars/beats and the time grid");

  ImGui::SameLine(0.0f, kGridGap);
  // HOST is inert while the host reports no valid tempo, and shows a check mark while it is
  // followed.
  ImGui::BeginDisabled(!host_valid);
  const bool following = source == TempoSource::Host && host_valid;
  if (ImGui::Button(following ? "HOST \xE2\x9C\x93###grid_host" : "HOST###grid_host")) {
    source = TempoSource::Host;
  }
  hover_text("Follow the host tempo and time signature");
  ImGui::EndDisabled();
}

// The tempo and time-signature fields, showing `shown`; the grid the user made of it, when they
// changed a field to a valid grid.
std::optional<GridSpec> manual_grid_fields(const GridSpec& shown) {
  // Edits a copy of `shown`, which may be the host's grid, so an edit made while following the
  // host starts from the host's values.
  GridSpec edited = shown;
  ImGui::SetNextItemWidth(76.0f);
  // With AlwaysClamp, dragged and typed tempos alike stay within 20 to 999 BPM.
  const double tempo_min = 20.0;
  const double tempo_max = 999.0;
  const bool tempo_changed =
      ImGui::DragScalar("##grid_tempo", ImGuiDataType_Double, &edited.tempo_bpm, 0.1f, &tempo_min,
                        &tempo_max, "%.1f BPM", ImGuiSliderFlags_AlwaysClamp);
  hover_text("Drag or type a manual tempo");

  ImGui::SameLine(0.0f, kGridGap);
  ImGui::SetNextItemWidth(30.0f);
  // Dragged as a 32-bit value: the GUI library steps an 8-bit one through a signed int that
  // a long drag in one frame takes below zero, and reading that back as unsigned overflows.
  const int numerator_min = 1;
  const int numerator_max = 32;
  int numerator = edited.numerator;
  const bool numerator_changed =
      ImGui::DragScalar("##grid_numerator", ImGuiDataType_S32, &numerator, 0.1f, &numerator_min,
                        &numerator_max, "%d", ImGuiSliderFlags_AlwaysClamp);
  // Clamped again before the narrowing cast, so the stored byte stays within 1 to 32.
  edited.numerator = static_cast<std::uint8_t>(std::clamp(numerator, numerator_min, numerator_max));
  hover_text("Time-signature numerator");

  ImGui::SameLine(0.0f, kGridGap);
  row_text("/", 9.0f, kNearWhite);

  ImGui::SameLine(0.0f, kGridGap);
  const std::string denominator_text = std::to_string(edited.denominator);
  // No height cap: all six denominators fit in the list.
  if (begin_combo("##editor_grid_denominator", denominator_text.c_str(), 34.0f, FLT_MAX)) {
    denominator_combo_items(edited.denominator);
    ImGui::EndCombo();
  }
  hover_text("Time-signature denominator");

  // A denominator change is found by comparison, since the combo's result is not kept. An edit
  // that fails `musical_grid_valid` is dropped, and the shown grid stays as it was.
  if ((tempo_changed || numerator_changed || edited.denominator != shown.denominator) &&
      musical_grid_valid(edited.tempo_bpm, edited.numerator, edited.denominator)) {
    return edited;
  }
  return std::nullopt;
}

// SNAP, a toggle button: the selection fill while on.
void snap_toggle(bool& snap) {
  // The colour is pushed only around the button, and the flip is applied after the pop so the push
  // and the pop see the same state.
  if (snap) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_Header));
  const bool flip = ImGui::Button("SNAP##grid_snap");
  if (snap) ImGui::PopStyleColor();
  if (flip) snap = !snap;
  hover_text("Snap EDIT selection edges to visible musical lines; hold Ctrl to bypass");
}

// PROJECT, the label that starts generated WAV names.
void project_field(EditorState& state, float view_width) {
  const ControlFont font(8.0f);
  std::string& project = state.metadata.project;
  // The width follows the view: 600 points gives 150, anything below 574 gives 124, and above 670
  // it stays at 220.
  ImGui::SetNextItemWidth(std::clamp(view_width - 450.0f, 124.0f, 220.0f));
  bool too_long = false;
  bounded_string_field("##clip_metadata_project", nullptr, project, kMaxClipTitleBytes, too_long);
  hover_text("Editable project label used at the start of generated WAV names");
  // Refused as it is typed, not at SAVE by the file system.
  if (too_long) {
    set_status_error(
        state, "project name too long: at most " + std::to_string(kMaxClipTitleBytes) + " bytes");
  }
  // Trimmed when the field lets go of the keyboard, never while typing.
  if (ImGui::IsItemDeactivated()) project = std::string(kovra::trim_unicode_whitespace(project));
}

void type_field(std::uint8_t& clip_type) {
  const ControlFont font(8.0f);
  // An out-of-range type shows blank instead of reading past the table.
  const std::string_view type = clip_type < kClipTypes.size() ? kClipTypes[clip_type].display : "";
  if (begin_combo("##clip_metadata_category", std::string(label_or_blank(type)).c_str(), 72.0f,
                  220.0f)) {
    type_combo_items(clip_type);
    ImGui::EndCombo();
  }
  hover_text("What the sample contains");
}

void form_field(std::uint8_t& form) {
  const ControlFont font(8.0f);
  // 1 is Loop, 0 is One-shot, and any other value shows blank.
  const char* label = form == 1 ? "Loop" : (form == 0 ? "One-shot" : " ");
  if (begin_combo("##clip_metadata_form", label, 62.0f, 80.0f)) {
    form_combo_items(form);
    ImGui::EndCombo();
  }
  hover_text("Whether the sample is a one-shot or a loop");
}

void root_field(std::uint8_t& key_root) {
  const ControlFont font(8.0f);
  // Same guard as the type: a root past the table shows blank.
  const std::string_view root = key_root < kRootLabels.size() ? kRootLabels[key_root] : "";
  if (begin_combo("##clip_metadata_root", std::string(label_or_blank(root)).c_str(), 42.0f,
                  220.0f)) {
    root_combo_items(key_root);
    ImGui::EndCombo();
  }
  hover_text("Root note; None writes no-key");
}

}  // namespace

// Every widget works on copies. The group makes the row a single item, and the clip rect cuts off
// controls that would spill past `max`.
ViewGrid clip_grid_row(EditorState& state, const FrameSnapshot& snapshot, ImVec2 min, ImVec2 max) {
  GridSpec manual{state.grid.manual_bpm, state.grid.numerator, state.grid.denominator};
  TempoSource source = state.grid.tempo_source;
  bool snap = state.grid.snap_to_grid;
  const bool host_valid = snapshot.musical_valid;
  const GridSpec host{snapshot.tempo_bpm, snapshot.numerator, snapshot.denominator};

  ImGui::PushID("clip_grid_row");
  ImGui::PushClipRect(min, max, true);
  ImGui::SetCursorScreenPos(min);
  ImGui::BeginGroup();
  {
    const ControlFont font(8.0f);
    grid_source_buttons(source, host_valid);
    ImGui::SameLine(0.0f, kGridGap);
    // In Manual the fields show the manual grid; otherwise they show the host's grid while it is
    // valid, so they display the tempo being followed, and in Time without a host they show the
    // manual grid.
    const GridSpec shown = source == TempoSource::Manual ? manual : (host_valid ? host : manual);
    // Any valid edit switches to Manual, even from Host or Time: while following a host at 128
    // BPM, dragging the tempo to 130 stores 130 as the manual tempo and stops following.
    if (const std::optional<GridSpec> edited = manual_grid_fields(shown)) {
      manual = *edited;
      source = TempoSource::Manual;
    }
    ImGui::SameLine(0.0f, kGridGap);
    snap_toggle(snap);
  }
  ImGui::EndGroup();
  ImGui::PopClipRect();
  ImGui::PopID();

  // Written back only after the whole row, so a mode click and a field edit in the same frame both
  // land, and the field edit wins the source.
  state.grid.manual_bpm = manual.tempo_bpm;
  state.grid.numerator = manual.numerator;
  state.grid.denominator = manual.denominator;
  state.grid.tempo_source = source;
  state.grid.snap_to_grid = snap;
  // Resolved from the updated state, so a click takes effect in this same frame's view.
  return resolve_view_grid(state.grid, snapshot);
}

// Edits `state.metadata` in place; `next` keeps `kMetadataGap` between each caption and its
// control.
void clip_metadata_row(EditorState& state, ImVec2 min, ImVec2 max, float view_width) {
  ClipMetadata& metadata = state.metadata;
  ImGui::PushID("clip_metadata_row");
  ImGui::PushClipRect(min, max, true);
  ImGui::SetCursorScreenPos(min);
  ImGui::BeginGroup();
  const auto next = [] { ImGui::SameLine(0.0f, kMetadataGap); };

  caption_label("PROJECT");
  next();
  project_field(state, view_width);
  next();
  caption_label("TYPE");
  next();
  type_field(metadata.clip_type);
  next();
  caption_label("FORM");
  next();
  form_field(metadata.form);
  next();
  caption_label("ROOT");
  next();
  root_field(metadata.key_root);
  next();
  caption_label("SCALE");
  next();
  {
    const ControlFont font(8.0f);
    // SCALE is inert while no root is set, but its value is kept.
    scale_combo(metadata.key_root != kNoKey, metadata.scale);
  }

  ImGui::EndGroup();
  ImGui::PopClipRect();
  ImGui::PopID();
}

bool scale_combo(bool enabled, std::uint8_t& scale) {
  bool changed = false;
  // The disabled block also covers the tooltip call, so the tooltip is drawn under the same
  // dimming as the combo.
  ImGui::BeginDisabled(!enabled);
  const std::string_view label = scale < kScales.size() ? kScales[scale].display : "";
  if (begin_combo("##clip_metadata_scale", std::string(label_or_blank(label)).c_str(), 100.0f,
                  240.0f)) {
    changed = scale_combo_items(scale);
    ImGui::EndCombo();
  }
  hover_text("Musical scale or mode");
  ImGui::EndDisabled();
  return changed;
}

// Each entry stores 1, 2, 4, 8, 16 or 32, and the one matching the current denominator is drawn as
// selected.
bool denominator_combo_items(std::uint8_t& value) {
  return combo_entries(
      value, kDenominators.size(), [](std::size_t i) { return std::to_string(kDenominators[i]); },
      [](std::size_t i) { return kDenominators[i]; });
}

bool type_combo_items(std::uint8_t& value) {
  return combo_entries(
      value, kClipTypes.size(), [](std::size_t i) { return kClipTypes[i].display; }, index_value);
}

bool form_combo_items(std::uint8_t& value) {
  return combo_entries(
      value, kClipForms.size(), [](std::size_t i) { return kClipForms[i].display; }, index_value);
}

// Entry 0 stores `kNoKey` and entry i stores i - 1: entry 2 stores 1 and shows "C#".
bool root_combo_items(std::uint8_t& value) {
  // "None" first, then C up to B.
  return combo_entries(
      value, kRootLabels.size(), [](std::size_t i) { return kRootLabels[i == 0 ? kNoKey : i - 1]; },
      [](std::size_t i) { return static_cast<std::uint8_t>(i == 0 ? kNoKey : i - 1); });
}

// A scale is stored as its position in `kScales`.
bool scale_combo_items(std::uint8_t& value) {
  return combo_entries(
      value, kScales.size(), [](std::size_t i) { return kScales[i].display; }, index_value);
}

}  // namespace quorvane
