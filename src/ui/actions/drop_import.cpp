/*
 * Handles WAV files dragged over and dropped on the clip editor view, and the writing of an
 * imported clip back over its source file. Each frame, drop_test decides whether the pointer is
 * inside the target; hovered_wav_state then sorts the hovered files for paint_drop_overlay and
 * collects the dropped ones, and import_dropped_files starts an Import read of the first WAV among
 * them. Once a clip has an imported path, imported_file_controls draws the FILE line and the SAVE
 * FILE button. The button only sets overwrite_dialog_open. While that flag holds, the modal is
 * drawn, and its OVERWRITE calls overwrite_imported_file, which writes the shared clip as an
 * editor job.
 */
#include "src/ui/actions/drop_import.hpp"

#include <algorithm>
#include <cfloat>
#include <memory>

#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "kovra-gui-bridge/src/input.hpp"
#include "platform/files/path_text.hpp"
#include "platform/text/unicode.hpp"
#include "src/clip_path.hpp"
#include "src/export/wav.hpp"
#include "src/ui/actions/clip_reads.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/editor_jobs.hpp"
#include "src/ui/widgets/gui_scopes.hpp"
#include "src/ui/widgets/palette.hpp"
#include "src/ui/widgets/rulers.hpp"

namespace quorvane {

namespace {

using kovra::gui::FontFamily;
namespace fs = std::filesystem;

constexpr Rgba kOverlayFill{18, 22, 36, 230};
constexpr Rgb kOverwriteFill{22, 27, 43};
constexpr const char* kDialogId = "##overwrite_imported_wav";
constexpr float kDialogWidth = 380.0f;

// Unlike a half-open test, a point lying exactly on the right or bottom edge counts as inside.
bool contains_inclusive(const ImRect& rect, ImVec2 p) {
  return p.x >= rect.Min.x && p.x <= rect.Max.x && p.y >= rect.Min.y && p.y <= rect.Max.y;
}

// The line runs from 416 points right of the view's left edge to 138 points left of its right
// edge, so a view 554 points wide or less leaves it no width and nothing is drawn. A 600-point
// view leaves 46 points, and the text is clipped to them. The hover tooltip shows the whole path.
void file_line(const fs::path& path, const ImRect& view) {
  const ImRect line(view.Min.x + 416.0f, view.Min.y + 8.0f, view.Max.x - 138.0f,
                    view.Min.y + 26.0f);
  if (line.GetWidth() <= 0.0f) return;
  const std::string full = full_path_text(path);
  const std::string text = "FILE \u00b7 " + full;
  ImFont* font = kovra::gui::gui_font(FontFamily::Monospace, 7.0f);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  // Centres the 7-point text in the 18-point-high line: (18 - 7) / 2 puts its top 5.5 points down.
  const float top = line.Min.y + (line.GetHeight() - 7.0f) / 2.0f;
  painter.PushClipRect(line.Min, line.Max, true);
  painter.AddText(font, 7.0f, ImVec2(line.Min.x, top), im_colour(kCaptionGrey), text.c_str());
  painter.PopClipRect();
  if (ImGui::IsMouseHoveringRect(line.Min, line.Max) && ImGui::IsWindowHovered()) {
    ImGui::SetTooltip("%s", full.c_str());
  }
}

void save_file_button(EditorState& state, const ImRect& view) {
  const ImRect rect(view.Max.x - 132.0f, view.Min.y + 8.0f, view.Max.x - 50.0f, view.Min.y + 26.0f);
  ImGui::SetCursorScreenPos(rect.Min);
  FontScope font(FontFamily::Monospace, 8.0f);
  TextColourScope colour(kAmber);
  // The press only sets the flag. imported_file_controls checks that flag right after this button,
  // so the dialog appears in the same frame.
  if (ImGui::Button("SAVE FILE", rect.GetSize())) state.overwrite_dialog_open = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Overwrite the imported source WAV");
}

}  // namespace

void overwrite_imported_file(EditorState& state) {
  // Both the clip and the path it came from are needed. A clip loaded from the library or cleared
  // has no imported path.
  if (!state.clip || !state.imported_path) {
    set_status_error(state, "save failed: no edited WAV is loaded");
    return;
  }
  if (refuse_while_busy(state)) return;
  // The path and the clip pointer are copied into the job. The write therefore uses the clip as it
  // was when OVERWRITE was pressed, even if the editor's state moves on before the job ends.
  const fs::path path = *state.imported_path;
  std::shared_ptr<const ClipBuffer> clip = state.clip;
  auto work = [path, clip](const ProgressSpan& progress) {
    if (auto written = overwrite_original_wav(path, *clip, progress); !written) {
      return job_error("save failed: " + written.error());
    }
    return EditorJob::Finish([path](EditorState& s, const kovra::HostCallbacks*) {
      set_status(s, "saved " + full_path_text(path));
    });
  };
  start_editor_job(
      state, nullptr,
      std::make_shared<EditorJob>(JobEffect::KeepsClip, "saving " + path_display_name(path),
                                  "save failed: ", true, std::move(work)));
}

namespace {

// The dialog that confirms writing over the imported file, over the rest of the window dimmed by
// the theme's modal colour. The GUI library closes a modal on neither Escape nor a click beside
// it, so both are checked here.
void overwrite_dialog(EditorState& state) {
  // The popup is reopened whenever the flag is set and it is not open. This makes
  // overwrite_dialog_open, not the GUI library, the record of whether the dialog is showing.
  if (!ImGui::IsPopupOpen(kDialogId)) ImGui::OpenPopup(kDialogId);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Only the width is bounded, to 360 to 420 points. The height follows the content through
  // AlwaysAutoResize.
  ImGui::SetNextWindowSizeConstraints(ImVec2(360.0f, 0.0f), ImVec2(420.0f, FLT_MAX));
  DialogClicks clicks;
  bool close_request = false;
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginPopupModal(kDialogId, nullptr, kFlags)) {
    // Dereferences the imported path unchecked. This is reached only through
    // imported_file_controls, which returns early without one.
    clicks = overwrite_dialog_body(*state.imported_path);
    const ImRect frame(ImGui::GetWindowPos(),
                       ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                              ImGui::GetWindowPos().y + ImGui::GetWindowSize().y));
    // MouseClickedPos[0] is where the press began, so a drag that starts inside and ends outside
    // does not count. A frame with no width yet counts no click as beside it.
    const bool clicked_beside = ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                                frame.GetWidth() > 0.0f &&
                                !contains_inclusive(frame, ImGui::GetIO().MouseClickedPos[0]);
    close_request = kovra::gui::key_pressed(kovra::gui::GuiKey::Escape, false) || clicked_beside;
    if (clicks.cancel || close_request || clicks.overwrite) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  // The flag is cleared outside the popup block. When BeginPopupModal returned false, both clicks
  // stay false and the flag is left as it was.
  if (clicks.cancel || close_request) {
    state.overwrite_dialog_open = false;
  } else if (clicks.overwrite) {
    // The flag is cleared before the write starts. A write refused because another job is busy
    // therefore still closes the dialog, and the refusal shows as a status.
    state.overwrite_dialog_open = false;
    overwrite_imported_file(state);
  }
}

}  // namespace

DropTest hovered_wav_state(bool enabled) {
  DropTest test;
  const kovra::gui::GuiContext* gui = kovra::gui::GuiContext::current();
  // A disabled test also drops this frame's dropped files. A file released outside the target is
  // never imported.
  if (!enabled || gui == nullptr) return test;
  const auto& hovered = gui->hovered_files();
  // With nothing hovering, hover stays NoFiles. One WAV among several hovered files is enough for
  // WavFile.
  if (!hovered.empty()) {
    const bool any_wav = std::any_of(hovered.begin(), hovered.end(), [](const std::string& path) {
      return has_wav_extension(kovra::path_from_utf8(path));
    });
    test.hover = any_wav ? DropHover::WavFile : DropHover::NoWavFile;
  }
  // The shell hands paths over as UTF-8 text; they are turned back into filesystem paths here.
  for (const std::string& path : gui->dropped_files()) {
    test.dropped.push_back(kovra::path_from_utf8(path));
  }
  return test;
}

DropTest drop_test(const ImRect& target) {
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  // IsMousePosValid rejects the position the GUI library reports when the pointer is unknown, so a
  // pointer that is not over the window disables the test.
  return hovered_wav_state(ImGui::IsMousePosValid(&pointer) && contains_inclusive(target, pointer));
}

// Files are taken in drop order. Empty paths and files that fail the extension test are skipped,
// and an empty drop or one with no WAV gives nullopt.
std::optional<fs::path> first_dropped_wav_path(const std::vector<fs::path>& dropped) {
  for (const fs::path& path : dropped) {
    if (!path.empty() && has_wav_extension(path)) return path;
  }
  return std::nullopt;
}

void paint_drop_overlay(ImDrawList& painter, const ImRect& rect, DropHover hover) {
  if (hover == DropHover::NoFiles) return;
  const bool wav = hover == DropHover::WavFile;
  // Accent invites a WAV drop; amber marks a hover carrying no WAV at all.
  const ImU32 colour = im_colour(wav ? kAccent : kAmber);
  painter.AddRectFilled(rect.Min, rect.Max, im_colour(kOverlayFill), 5.0f);
  // The stroke lies inside the rect: its centre line is inset by half its width.
  painter.AddRect(ImVec2(rect.Min.x + 1.0f, rect.Min.y + 1.0f),
                  ImVec2(rect.Max.x - 1.0f, rect.Max.y - 1.0f), colour, 4.0f, 0, 2.0f);
  const char* text = wav ? "DROP WAV TO EDIT" : "WAV FILES ONLY";
  ImFont* font = kovra::gui::gui_font(FontFamily::Monospace, 12.0f);
  // The label is measured at the size it is drawn in, so subtracting half its size from the rect's
  // centre centres it.
  const ImVec2 size = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, text);
  const ImVec2 centre = rect.GetCenter();
  painter.AddText(font, 12.0f, ImVec2(centre.x - size.x / 2.0f, centre.y - size.y / 2.0f), colour,
                  text);
}

void import_dropped_files(EditorState& state, const kovra::HostCallbacks* host,
                          const FrameSnapshot& snapshot, const std::vector<fs::path>& dropped) {
  const auto path = first_dropped_wav_path(dropped);
  // A drop without a WAV is reported before the busy check, so it is explained even while a job
  // runs.
  if (!path) {
    set_status_error(state, "drop a mono or stereo WAV file");
    return;
  }
  // A refusal returns before the dialog flag is cleared, leaving the previous clip and its open
  // dialog as they were.
  if (refuse_while_busy(state)) return;
  // The dialog about the file imported before goes at once, not when the new file is read in.
  state.overwrite_dialog_open = false;
  start_clip_read(state, host, snapshot, ClipRead::Import, *path);
}

void imported_file_controls(EditorState& state, const ImRect& view) {
  // A clip that did not come from a drop draws no controls, and so no dialog either.
  if (!state.imported_path) return;
  file_line(*state.imported_path, view);
  save_file_button(state, view);
  // A dialog no longer drawn is closed by the GUI library itself: the modal had the focus, and
  // a focused window that is not drawn hands the focus on, which closes popups above it.
  if (state.overwrite_dialog_open) overwrite_dialog(state);
}

DialogClicks overwrite_dialog_body(const fs::path& imported_path) {
  // The wrap position is the cursor plus kDialogWidth less the padding on both sides. With 8-point
  // padding, text wraps 364 points after the cursor.
  const float wrap =
      ImGui::GetCursorPosX() + kDialogWidth - 2.0f * ImGui::GetStyle().WindowPadding.x;
  ImGui::PushTextWrapPos(wrap);
  {
    // Each scope restores its font, and colour where set, at its closing brace, so the styles do
    // not leak into the next block.
    FontScope font(FontFamily::Proportional, 18.0f);
    ImGui::TextUnformatted("Overwrite original WAV?");
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  {
    FontScope font(FontFamily::Monospace, 9.0f);
    TextColourScope colour(kNearWhite);
    ImGui::TextUnformatted(full_path_text(imported_path).c_str());
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  {
    FontScope font(FontFamily::Proportional, 12.5f);
    ImGui::TextUnformatted(
        "The source file will be replaced. Its WAV format and sample rate are preserved.");
    TextColourScope colour(kAmber);
    ImGui::TextUnformatted("File replacement cannot be undone by editor history.");
  }
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  // The buttons are drawn after the wrap position is popped, so the body's wrapping does not reach
  // them.
  return overwrite_dialog_buttons();
}

DialogClicks overwrite_dialog_buttons() {
  DialogClicks clicks;
  FontScope font(FontFamily::Monospace, 10.0f);
  clicks.cancel = ImGui::Button("CANCEL");
  ImGui::SameLine();
  // Only OVERWRITE gets the fill; the pop that follows keeps CANCEL and later widgets on the
  // theme's colour.
  ImGui::PushStyleColor(ImGuiCol_Button, im_colour(kOverwriteFill));
  clicks.overwrite = ImGui::Button("OVERWRITE");
  ImGui::PopStyleColor();
  return clicks;
}

}  // namespace quorvane
