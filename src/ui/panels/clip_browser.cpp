/*
 * Draws the clip browser panel: a heading with the clip count and a refresh button, a search
 * field, then a scrolling list of exported clips with preview, drag-out, an actions menu and
 * inline title editing. Each frame first rescans the export folder (at most once a second unless
 * forced) and ends the preview if its file is no longer listed. Row widgets only report a
 * ClipBrowserAction; the panel performs it after the list is drawn, through
 * perform_clip_browser_action, so renames, deletes and rescans never change the entries while rows
 * are being laid out. At most one action is taken per frame.
 */
#include "src/ui/panels/clip_browser.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-gui-bridge/src/input.hpp"
#include "platform/files/file_status.hpp"
#include "platform/files/path_text.hpp"
#include "platform/text/unicode.hpp"
#include "src/clip_path.hpp"
#include "src/dsp/recorder.hpp"
#include "src/export/folder.hpp"
#include "src/export/wav.hpp"
#include "src/params.hpp"
#include "src/ui/actions/clip_reads.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/editor_host.hpp"
#include "src/ui/panels/clip_rows.hpp"
#include "src/ui/widgets/gui_scopes.hpp"
#include "src/ui/widgets/palette.hpp"
#include "src/ui/widgets/row_text.hpp"
#include "src/ui/widgets/rulers.hpp"
#include "src/ui/widgets/text_field.hpp"

namespace quorvane {

namespace {

using kovra::gui::FontFamily;
namespace fs = std::filesystem;

// The frame is the text block with kRowMarginY above and below; rows are spaced by kClipRowHeight
// plus item spacing, not by this height.
constexpr Rgb kRowFill{18, 22, 36};
constexpr float kRowFrameHeight = 40.0f;  // 3 + 34 + 3; the rest of the pitch is space
constexpr float kRowMarginX = 4.0f;
constexpr float kRowMarginY = 3.0f;
constexpr float kTextBlockHeight = 34.0f;
constexpr float kPreviewButtonWidth = 24.0f;
constexpr float kRowButtonHeight = 20.0f;
constexpr float kRowSpacing = 3.0f;

// Sizes the next text field to `width` x `height` points while alive.
class FieldSize {
 public:
  // Centres one line of text vertically in the field: with a font size of 9 and a height of 20,
  // the padding is 5.5 points above and below, and it is clamped to 0 when the font is taller than
  // the field.
  FieldSize(float width, float height) {
    const float pad_y = std::max(0.0f, (height - ImGui::GetFontSize()) / 2.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
    ImGui::SetNextItemWidth(width);
  }
  // Pops the single style variable the constructor pushed; copying is deleted so the pop cannot
  // run twice.
  ~FieldSize() { ImGui::PopStyleVar(); }
  FieldSize(const FieldSize&) = delete;
  FieldSize& operator=(const FieldSize&) = delete;
};

void tooltip_on_hover(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// The audition parameter goes to 0 only when there is a host, but the previewed file and start
// time are cleared in every case.
void audition_off(EditorState& state, const kovra::HostCallbacks* host) {
  if (host != nullptr) host_gesture(*host, kAuditionId, 0.0);
  state.clip_list.previewed_file.reset();
  state.audition_start.reset();
}

// Uses same_path rather than plain path equality, as everywhere else in this panel.
bool listed(const ClipListModel& model, const fs::path& path) {
  return std::any_of(model.entries.begin(), model.entries.end(),
                     [&](const ClipListEntry& e) { return same_path(e.scan.path, path); });
}

// The file is gone (as opposed to refused for its name or place).
bool vanished(const fs::path& path) {
  return kovra::path_missing(path);
}

// A scan that no longer lists the previewed file ends its preview (the status stays).
void rescan(EditorState& state, const kovra::HostCallbacks* host, bool force) {
  ClipListModel& model = state.clip_list;
  // Only a scan that actually ran can unlist the file, so a skipped refresh leaves the preview
  // alone.
  if (refresh_clip_list(state, force, browser_clock_now()) && model.previewed_file &&
      !listed(model, *model.previewed_file)) {
    audition_off(state, host);
  }
}

// Text and button share an 18-point row; the button is 32 points wide, flush with the right edge,
// and forces a rescan.
void heading_row(EditorState& state, const kovra::HostCallbacks* host) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  constexpr float kRowHeight = 18.0f;
  const std::string heading = clip_list_heading(state.clip_list);
  {
    FontScope font(FontFamily::Monospace, 10.0f);
    TextColourScope colour(kNearWhite);
    const float text_height = ImGui::GetFontSize();
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + (kRowHeight - text_height) / 2.0f));
    ImGui::TextUnformatted(heading.c_str());
  }
  ImGui::SetCursorScreenPos(ImVec2(origin.x + width - 32.0f, origin.y));
  {
    FontScope font(FontFamily::Monospace, 9.0f);
    if (ImGui::Button("REF", ImVec2(32.0f, kRowHeight))) rescan(state, host, true);
  }
  tooltip_on_hover("Refresh exported clips");
  // Moving the cursor back to the row bottom and placing a zero-sized item makes the layout count
  // the row's height, so the search row starts 18 points below the origin.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + kRowHeight));
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

// A hover text of the search row, opened above the row (over the heading) with its right edge
// at the item's: below the pointer, where hover texts open, it would cover the first result.
void tooltip_above_row(const char* text, float row_top, ImGuiHoveredFlags flags = 0) {
  if (!ImGui::IsItemHovered(flags)) return;
  // Pivot (1, 1) puts the hover text's bottom-right corner at the item's right edge, 2 points
  // above the row top.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMax().x, row_top - 2.0f), ImGuiCond_Always,
                          ImVec2(1.0f, 1.0f));
  ImGui::SetTooltip("%s", text);
}

// The field takes the row width minus 23 points (20 for the clear button, 3 of spacing), but never
// less than 40; the list is refiltered only when the text changed.
void search_row(EditorState& state) {
  ClipListModel& model = state.clip_list;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(kRowSpacing, ImGui::GetStyle().ItemSpacing.y));
  const float top = ImGui::GetCursorScreenPos().y;
  bool changed = false;
  {
    FontScope font(FontFamily::Monospace, 9.0f);
    const float width = std::max(ImGui::GetContentRegionAvail().x - 23.0f, 40.0f);
    const FieldSize size(width, 20.0f);
    changed = string_field("##clip_search", "SEARCH CLIPS\u2026", model.search);
    tooltip_above_row("Filter by title, type, form, BPM, key, scale, or take", top);
  }
  ImGui::SameLine();
  // The clear button is disabled on an empty search, so its hover text needs AllowWhenDisabled to
  // still appear.
  ImGui::BeginDisabled(model.search.empty());
  if (ImGui::Button("\u00d7##clear_search", ImVec2(20.0f, 20.0f))) {
    model.search.clear();
    changed = true;
  }
  ImGui::EndDisabled();
  tooltip_above_row("Clear clip search", top, ImGuiHoveredFlags_AllowWhenDisabled);
  ImGui::PopStyleVar();
  if (changed) filter_clip_list(model);
}

// Each line is centred by itself: "saved clips\nappear here" gives two centred lines, and a
// trailing line feed adds no empty line.
void centred_caption(const char* text) {
  ImGui::Dummy(ImVec2(0.0f, 16.0f));
  FontScope font(FontFamily::Monospace, 9.0f);
  TextColourScope colour(kCaptionGrey);
  const float width = ImGui::GetContentRegionAvail().x;
  const float left = ImGui::GetCursorPosX();
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\n');
    const std::string line(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    ImGui::SetCursorPosX(left + std::max(0.0f, (width - ImGui::CalcTextSize(line.c_str()).x) / 2));
    ImGui::TextUnformatted(line.c_str());
  }
}

void scan_error_text(const std::string& error) {
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  FontScope font(FontFamily::Monospace, 9.0f);
  TextColourScope colour(kAmber);
  // A wrap position of 0 wraps at the window's right edge, so a long error stays readable.
  ImGui::PushTextWrapPos(0.0f);
  const std::string text = "clip directory unavailable\n" + error;
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
}

struct TextBlockResponse {
  bool hovered = false;
  bool drag_started = false;
};

// The title and info lines of a row, clipped to their block; the block senses clicks and drags.
TextBlockResponse row_text_block(const ClipListEntry& entry, float width) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The invisible button covers the whole text block, so hovering, pressing and dragging register
  // anywhere on the title or info line.
  ImGui::InvisibleButton("##row_text", ImVec2(width, kTextBlockHeight));
  // Dragging out forgets the press at once, so a held drag reports its start only once.
  const TextBlockResponse response{
      ImGui::IsItemHovered(),
      ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)};
  const ImVec2 max(min.x + width, min.y + kTextBlockHeight);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  // Clipping keeps long titles and info lines from running under the actions button to the right.
  painter.PushClipRect(min, max, true);
  ImFont* title_font = kovra::gui::gui_font(FontFamily::Monospace, 9.0f);
  ImFont* info_font = kovra::gui::gui_font(FontFamily::Monospace, 8.0f);
  // One line: a line feed of a file name shows as "\n" rather than running into the info line.
  painter.AddText(title_font, 9.0f, ImVec2(min.x, min.y + 1.0f), im_colour(kNearWhite),
                  kovra::control_escaped(entry.title).c_str());
  const TextWidth info_width = [info_font](std::string_view text) {
    return info_font->CalcTextSizeA(8.0f, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
  };
  // With metadata, the info parts are fitted to the width; otherwise the stored info text is
  // shortened in the middle.
  const std::string info = entry.metadata
                               ? fit_info_line(info_width, clip_info_parts(*entry.metadata), width)
                               : shorten_middle(info_width, entry.info, width);
  painter.AddText(info_font, 8.0f, ImVec2(min.x, min.y + 19.0f), im_colour(kCaptionGrey),
                  info.c_str());
  painter.PopClipRect();
  return response;
}

std::optional<ClipBrowserAction> normal_row(const EditorState& state,
                                            const kovra::HostCallbacks* host,
                                            const FrameSnapshot& snapshot,
                                            const ClipListEntry& entry, ImVec2 content_min,
                                            float content_width) {
  std::optional<ClipBrowserAction> action;
  const fs::path& path = entry.scan.path;
  const auto& previewed = state.clip_list.previewed_file;
  // Shown as playing only when this row's file is the previewed one, there is a host, the audition
  // parameter is above 0.5 and the snapshot marks the audition valid; the button then stops
  // instead of previewing.
  const bool playing = previewed && same_path(*previewed, path) && host != nullptr &&
                       kovra::host_get_normalized(*host, kAuditionId) > 0.5 &&
                       snapshot.audition_valid;
  const float centre_y = content_min.y + kTextBlockHeight / 2.0f;

  ImGui::SetCursorScreenPos(ImVec2(content_min.x, centre_y - kRowButtonHeight / 2.0f));
  if (ImGui::Button(playing ? "\u25a0##preview" : "\u25b6##preview",
                    ImVec2(kPreviewButtonWidth, kRowButtonHeight))) {
    if (playing) {
      action = browser_action::StopPreview{};
    } else {
      action = browser_action::Preview{path};
    }
  }
  tooltip_on_hover(playing ? "Stop clip preview" : "Preview clip");

  const float text_left = content_min.x + kPreviewButtonWidth + kRowSpacing;
  const float avail = content_width - kPreviewButtonWidth - kRowSpacing;
  // The text block leaves 29 points for the actions button: content width 200 gives 200 - 24 - 3 =
  // 173, then 144; it never drops below 32.
  const float text_width = std::max(avail - 29.0f, 32.0f);
  ImGui::SetCursorScreenPos(ImVec2(text_left, content_min.y));
  const TextBlockResponse text = row_text_block(entry, text_width);
  if (text.hovered) {
    const std::string hover = entry.info + "\n" + full_path_text(entry.scan.path);
    ImGui::SetTooltip("%s", hover.c_str());
  }
  // A click on the preview button this frame takes precedence over a drag start, so a row yields
  // at most one action.
  if (!action && text.drag_started) action = browser_action::DragOut{path};

  const float menu_left = text_left + text_width + kRowSpacing;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3.0f, 3.0f));
  // The button's height is the font size plus the 3-point padding above and below, used to centre
  // it on the text block.
  const float menu_height = ImGui::GetFontSize() + 6.0f;
  ImGui::SetCursorScreenPos(ImVec2(menu_left, centre_y - menu_height / 2.0f));
  if (ImGui::Button("\u22ef##actions")) ImGui::OpenPopup("##clip_actions");
  ImGui::PopStyleVar();
  tooltip_on_hover("Clip actions");
  if (ImGui::BeginPopup("##clip_actions")) {
    {
      FontScope font(FontFamily::Monospace, 9.0f);
      const auto item = [&](const char* label, ClipBrowserAction raised) {
        // The first menu item pressed wins; a later press in the same frame cannot replace it.
        if (ImGui::Button(label, ImVec2(120.0f, 0.0f)) && !action) {
          action = std::move(raised);
          ImGui::CloseCurrentPopup();
        }
      };
      item("LOAD IN EDITOR", browser_action::LoadInEditor{path});
      item("RENAME TITLE", browser_action::BeginRename{path});
      ImGui::Separator();
      item("DELETE", browser_action::DeleteClip{path});
    }
    ImGui::EndPopup();
  }
  return action;
}

// Requires a pending rename in state.clip_list; it is dereferenced without a check.
std::optional<ClipBrowserAction> rename_title_editor(EditorState& state, ImVec2 content_min,
                                                     float content_width) {
  PendingRename& rename = *state.clip_list.rename;
  ImGui::SetCursorScreenPos(content_min);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1.0f));
  // The focus request is consumed once, so the field is focused on its first frame (or after a
  // failed commit) without trapping focus afterwards.
  if (rename.focus_requested) {
    ImGui::SetKeyboardFocusHere();
    rename.focus_requested = false;
  }
  {
    FontScope font(FontFamily::Monospace, 9.0f);
    const FieldSize size(content_width, 20.0f);
    bool too_long = false;
    bounded_string_field("##rename_title", "clip title", rename.title, kMaxClipTitleBytes,
                         too_long);
    if (too_long) {
      set_status_error(state,
                       "title too long: at most " + std::to_string(kMaxClipTitleBytes) + " bytes");
    }
  }
  const bool has_focus = ImGui::IsItemActive();
  const bool lost_focus = ImGui::IsItemDeactivated();
  {
    FontScope font(FontFamily::Monospace, 8.0f);
    TextColourScope colour(kCaptionGrey);
    ImGui::SetCursorScreenPos(ImVec2(content_min.x, ImGui::GetCursorScreenPos().y));
    ImGui::TextUnformatted("ENTER SAVE \u00b7 ESC CANCEL");
  }
  ImGui::PopStyleVar();
  // Enter is checked before the focus loss because pressing Enter also deactivates the field; both
  // frames must commit rather than cancel.
  const bool enter = kovra::gui::key_pressed(kovra::gui::GuiKey::Enter, false);
  const bool escape = kovra::gui::key_pressed(kovra::gui::GuiKey::Escape, false);
  if (enter && (has_focus || lost_focus)) {
    return browser_action::CommitRename{rename.path, rename.title, rename.metadata};
  }
  // Any other loss of focus, or Escape while editing, drops the edit.
  if (lost_focus || (escape && has_focus)) return browser_action::CancelRename{};
  return std::nullopt;
}

// Paints the row background, then shows the title editor if this row is being renamed, otherwise
// the normal controls.
std::optional<ClipBrowserAction> clip_row(EditorState& state, const kovra::HostCallbacks* host,
                                          const FrameSnapshot& snapshot, const ClipListEntry& entry,
                                          float width) {
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(top, ImVec2(top.x + width, top.y + kRowFrameHeight),
                                            im_colour(kRowFill), 4.0f);
  const ImVec2 content_min(top.x + kRowMarginX, top.y + kRowMarginY);
  const float content_width = width - 2.0f * kRowMarginX;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(kRowSpacing, ImGui::GetStyle().ItemSpacing.y));
  std::optional<ClipBrowserAction> action;
  const auto& rename = state.clip_list.rename;
  if (rename && same_path(rename->path, entry.scan.path)) {
    action = rename_title_editor(state, content_min, content_width);
  } else {
    action = normal_row(state, host, snapshot, entry, content_min, content_width);
  }
  ImGui::PopStyleVar();
  return action;
}

// Lays out only the rows inside the scroll viewport; the content keeps the full list's height.
std::optional<ClipBrowserAction> clip_list_rows(EditorState& state,
                                                const kovra::HostCallbacks* host,
                                                const FrameSnapshot& snapshot) {
  std::optional<ClipBrowserAction> action;
  // EndChild must follow BeginChild even when it returns false.
  if (!ImGui::BeginChild("##clip_list_rows", ImVec2(0.0f, 0.0f), false)) {
    ImGui::EndChild();
    return action;
  }
  const ClipListModel& model = state.clip_list;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float pitch = kClipRowHeight + spacing;
  const std::size_t count = model.visible.size();
  const float scroll = ImGui::GetScrollY();
  const RowRange range =
      clip_row_range(scroll, scroll + ImGui::GetWindowHeight(), pitch, model.visible.size());
  const float width = ImGui::GetContentRegionAvail().x;
  // Stops at the first row that raises an action, leaving the rest of the visible rows undrawn for
  // this frame.
  for (std::size_t i = range.first; i < range.last && !action; ++i) {
    // A copy: performing an action may rescan and replace the entries.
    const ClipListEntry entry = model.entries[model.visible[i]];
    // Rows are placed by index, so row i sits at i times the pitch whether or not earlier rows
    // were drawn.
    ImGui::SetCursorPos(ImVec2(0.0f, static_cast<float>(i) * pitch));
    const std::string id = kovra::path_to_utf8(entry.scan.path);
    // The path text makes widget ids such as "##preview" and "##clip_actions" distinct per row.
    ImGui::PushID(id.data(), id.data() + id.size());
    action = clip_row(state, host, snapshot, entry, width);
    ImGui::PopID();
  }
  // Ending the cursor at the full list height (count x pitch minus the last spacing) gives the
  // scroll area the size of every row, drawn or not.
  ImGui::SetCursorPos(ImVec2(0.0f, std::max(0.0f, static_cast<float>(count) * pitch - spacing)));
  ImGui::EndChild();
  return action;
}

// The title and metadata come from the listed entry; an unlisted path falls back to its file stem
// made valid UTF-8, or an empty title. Any earlier pending rename is replaced.
void begin_rename(ClipListModel& model, const fs::path& path) {
  PendingRename rename;
  rename.path = path;
  rename.focus_requested = true;
  const auto found =
      std::find_if(model.entries.begin(), model.entries.end(),
                   [&](const ClipListEntry& e) { return same_path(e.scan.path, path); });
  if (found != model.entries.end()) {
    rename.title = found->title;
    rename.metadata = found->metadata;
  } else if (const auto name = plain_file_name(path)) {
    rename.title = kovra::to_valid_utf8_lossy(file_stem_of(*name));
  }
  model.rename = std::move(rename);
}

void commit_rename(EditorState& state, const kovra::HostCallbacks* host,
                   const browser_action::CommitRename& commit) {
  ClipListModel& model = state.clip_list;
  // The old name is taken before the file is renamed, for the status message.
  const std::string old_name = path_display_name(commit.path);
  // A vanished file triggers a rescan, which drops it from the list; otherwise the editor stays
  // open and gets focus back so the title can be corrected.
  auto fail = [&](const std::string& message) {
    if (vanished(commit.path)) {
      rescan(state, host, true);
    } else if (model.rename) {
      model.rename->focus_requested = true;
    }
    set_status_error(state, "rename failed: " + message);
  };
  // Each step stops at its first error: new metadata, then the export folder, then the file
  // rename.
  auto new_title = renamed_clip_metadata(commit.metadata, commit.title);
  if (!new_title) return fail(new_title.error());
  auto folder = export_folder();
  if (!folder) return fail(folder.error());
  auto renamed = rename_clip_file(*folder, commit.path, *new_title);
  if (!renamed) return fail(renamed.error());
  model.rename.reset();
  // The preview follows the file to its new path so the next scan still lists it and does not end
  // the preview.
  if (model.previewed_file && same_path(*model.previewed_file, commit.path)) {
    model.previewed_file = *renamed;
  }
  rescan(state, host, true);
  set_status(state, "renamed " + old_name + " \u2192 " + path_display_name(*renamed));
}

void delete_clip(EditorState& state, const kovra::HostCallbacks* host, const fs::path& path) {
  const std::string name = path_display_name(path);
  const auto& previewed = state.clip_list.previewed_file;
  // The preview is stopped before the file is removed.
  if (previewed && same_path(*previewed, path)) audition_off(state, host);
  kovra::Status deleted;
  if (auto folder = export_folder()) {
    deleted = delete_clip_file(*folder, path);
  } else {
    deleted = kovra::Error{folder.error()};
  }
  // The folder is rescanned whether or not the delete worked, so the list matches the folder
  // either way.
  rescan(state, host, true);
  if (!deleted) {
    set_status_error(state, "delete failed: " + deleted.error());
  } else {
    set_status(state, "deleted " + name);
  }
}

}  // namespace

std::chrono::steady_clock::time_point browser_clock_now() {
  // Without an ImGui context the clock reads 0 seconds.
  return browser_clock_at(GImGui != nullptr ? ImGui::GetTime() : 0.0);
}

std::chrono::steady_clock::time_point browser_clock_at(double seconds) {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(seconds)));
}

// Scans the folder without touching the model. A failed scan differs only when its error text
// differs from the stored error; a successful scan differs from a stored error.
bool clip_list_differs_from_folder(const ClipListModel& model) {
  auto folder = export_folder();
  auto scanned = folder ? scan_export_folder(*folder)
                        : kovra::Result<std::vector<ScanEntry>>(kovra::Error{folder.error()});
  if (!scanned) return model.scan_error != scanned.error();
  if (model.scan_error) return true;
  std::vector<ScanEntry> listed;
  listed.reserve(model.entries.size());
  for (const ClipListEntry& entry : model.entries) listed.push_back(entry.scan);
  std::vector<ScanEntry> found = std::move(*scanned);
  // Both lists are sorted by path so order does not matter, but any other difference in a
  // ScanEntry still counts.
  const auto by_path = [](const ScanEntry& a, const ScanEntry& b) { return a.path < b.path; };
  std::sort(listed.begin(), listed.end(), by_path);
  std::sort(found.begin(), found.end(), by_path);
  return listed != found;
}

bool refresh_clip_list(EditorState& state, bool force, std::chrono::steady_clock::time_point now) {
  ClipListModel& model = state.clip_list;
  // A clock that went backwards (a GUI context started over) makes the scan due rather than
  // holding the list stale until the old time comes round again.
  const bool waiting = model.next_scan && now < *model.next_scan &&
                       *model.next_scan - now <= std::chrono::seconds(1);
  // A forced call or a pending request bypasses the wait.
  if (!force && !state.clip_list_rescan_requested && waiting) return false;
  model.next_scan = now + std::chrono::seconds(1);
  state.clip_list_rescan_requested = false;
  auto folder = export_folder();
  auto scanned = folder ? scan_export_folder(*folder)
                        : kovra::Result<std::vector<ScanEntry>>(kovra::Error{folder.error()});
  // A successful scan passes through revalidate_clip_selection; a failed one empties the list,
  // drops any rename and keeps the error for display.
  if (scanned) {
    revalidate_clip_selection(model, *scanned);
  } else {
    model.entries.clear();
    model.visible.clear();
    model.rename.reset();
    model.scan_error = scanned.error();
  }
  // Reports that a scan ran, even one that failed.
  return true;
}

std::string clip_list_heading(const ClipListModel& model) {
  // Gives "CLIPS · 12", or "CLIPS · 3/12" when the search has non-whitespace text.
  std::string heading = "CLIPS \u00b7 ";
  if (!kovra::trim_unicode_whitespace(model.search).empty()) {
    heading += std::to_string(model.visible.size()) + "/";
  }
  return heading + std::to_string(model.entries.size());
}

RowRange clip_row_range(float viewport_top, float viewport_bottom, float pitch, std::size_t count) {
  // Bad input yields no rows for an empty list and only the first row otherwise.
  if (count == 0 || !(pitch > 0.0f) || !std::isfinite(viewport_top) ||
      !std::isfinite(viewport_bottom)) {
    return count == 0 ? RowRange{} : RowRange{0, 1};
  }
  const double step = pitch;
  const auto n = static_cast<double>(count);
  double first = std::max(0.0, std::floor(static_cast<double>(viewport_top) / step));
  // The last index is exclusive and one row past the viewport: top 0, bottom 100, pitch 43 gives
  // rows 0 to 4.
  double last = std::max(first, std::ceil(static_cast<double>(viewport_bottom) / step) + 1.0);
  // Past the end the range slides back to keep its span: 48 rows with top 2000 and bottom 2100 at
  // pitch 43 give 46..50, moved to 44..48.
  if (last > n) {
    const double span = last - first;
    last = n;
    first = std::max(0.0, n - span);
  }
  // The range always starts inside the list and holds at least one row.
  first = std::min(first, n - 1.0);
  last = std::max(last, first + 1.0);
  return {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

void perform_clip_browser_action(EditorState& state, const kovra::HostCallbacks* host,
                                 const FrameSnapshot& snapshot, ClipBrowserAction action) {
  using namespace browser_action;
  // std::visit needs an overload for each alternative of ClipBrowserAction; each forwards to the
  // helper for that action.
  struct Perform {
    EditorState& state;
    const kovra::HostCallbacks* host;
    const FrameSnapshot& snapshot;
    void operator()(const DragOut& a) const { start_drag_out(state, a.path); }
    void operator()(const Preview& a) const {
      start_clip_read(state, host, snapshot, ClipRead::Preview, a.path);
    }
    void operator()(const StopPreview&) const {
      audition_off(state, host);
      set_status(state, "preview stopped");
    }
    void operator()(const LoadInEditor& a) const {
      start_clip_read(state, host, snapshot, ClipRead::Load, a.path);
    }
    void operator()(const BeginRename& a) const { begin_rename(state.clip_list, a.path); }
    void operator()(const CommitRename& a) const { commit_rename(state, host, a); }
    void operator()(const CancelRename&) const { state.clip_list.rename.reset(); }
    void operator()(const DeleteClip& a) const { delete_clip(state, host, a.path); }
  };
  std::visit(Perform{state, host, snapshot}, action);
}

// Order: a non-forced rescan, heading, search, then the error, an empty caption, a no-match
// caption or the rows.
void clip_browser_panel(EditorState& state, const kovra::HostCallbacks* host,
                        const FrameSnapshot& snapshot) {
  ClipListModel& model = state.clip_list;
  // Entries change only when the folder is scanned, so only a scan can unlist the previewed file.
  rescan(state, host, false);
  heading_row(state, host);
  search_row(state);
  ImGui::Separator();
  std::optional<ClipBrowserAction> action;
  // A scan error is shown instead of the list, even if entries remain.
  if (model.scan_error) {
    scan_error_text(*model.scan_error);
  } else if (model.entries.empty()) {
    centred_caption("saved clips\nappear here");
  } else if (model.visible.empty()) {
    centred_caption("no matching clips");
  } else {
    action = clip_list_rows(state, host, snapshot);
  }
  // The action runs after all rows are drawn, so any rescan it causes does not change the list
  // being laid out.
  if (action) perform_clip_browser_action(state, host, snapshot, std::move(*action));
}

}  // namespace quorvane
