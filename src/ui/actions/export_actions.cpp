/*
 * Turns the editor's clip, or the selected source audio when no clip is loaded, into WAV files for
 * the EXPORT strip's DRAG WAV, SAVE and DIR buttons. exported_frames and export_clip_range decide
 * which frames go out, and plan_clip_save picks the folder and name. write_planned_save then
 * writes the file by one of three routes, and note_planned_save records the result. SAVE runs the
 * write as an editor job and records the result in the job's finish step. DRAG WAV writes at once
 * and then hands the file to start_drag_out.
 */
#include "src/ui/actions/export_actions.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>

#include "kovra-gui-bridge/src/font.hpp"
#include "platform/files/path_text.hpp"
#include "platform/numeric.hpp"
#include "platform/process/command_line.hpp"
#include "platform/text/unicode.hpp"
#include "src/clip_path.hpp"
#include "src/dsp/render.hpp"
#include "src/export/folder.hpp"
#include "src/export/wav.hpp"
#include "src/ui/editor_jobs.hpp"
#include "src/ui/widgets/palette.hpp"
#include "src/ui/widgets/pointer_response.hpp"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

std::optional<ClipBuffer> render_source_selection(const EditorState& state,
                                                  const FrameSnapshot& snapshot) {
  // With no source selection or no captured ring there is nothing to render, and a render that
  // yields zero frames counts as nothing too.
  if (!state.source_selection || !snapshot.ring) return std::nullopt;
  ClipBuffer clip =
      render_ring_range(*snapshot.ring, snapshot.write_position, state.source_selection->start,
                        state.source_selection->end, snapshot.sample_rate);
  if (clip.frames == 0) return std::nullopt;
  return clip;
}

bool file_exists(const fs::path& path) {
  std::error_code ec;
  // Uses the error_code overload, so a path that cannot be checked counts as absent instead of
  // throwing.
  return fs::exists(path, ec) && !ec;
}

// Frames [range.start, range.end) of a consistent clip, with the source range moved along.
ClipBuffer copy_clip_frames(const ClipBuffer& clip, FrameRange range) {
  ClipBuffer part;
  part.channels = clip.channels;
  part.sample_rate = clip.sample_rate;
  part.frames = range.end - range.start;
  // Samples are interleaved, so frame f starts at sample f * channels; with 2 channels the range
  // [10, 20) copies samples 20 to 39 as 10 frames.
  const auto first = static_cast<std::ptrdiff_t>(range.start * clip.channels);
  const auto last = static_cast<std::ptrdiff_t>(range.end * clip.channels);
  part.samples.assign(clip.samples.begin() + first, clip.samples.begin() + last);
  part.source_start = kovra::saturating_add<std::uint64_t>(clip.source_start, range.start);
  part.source_end = kovra::saturating_add<std::uint64_t>(clip.source_start, range.end);
  return part;
}

}  // namespace

std::optional<FrameRange> exported_frames(const EditorState& state) {
  if (!state.clip) return std::nullopt;
  const ClipBuffer& clip = *state.clip;
  std::size_t start = 0;
  std::size_t end = clip.frames;
  if (state.edit_selection) {
    start = state.edit_selection->start;
    // Only the end is clamped: with 100 frames, a selection [40, 150) becomes [40, 100). A start
    // at or past the clip's end fails the start >= end check below, because end never exceeds the
    // frame count.
    end = std::min(state.edit_selection->end, clip.frames);
  }
  if (start >= end || !clip_is_consistent(clip)) return std::nullopt;
  return FrameRange{start, end};
}

std::optional<ClipBuffer> export_clip_range(const EditorState& state,
                                            const FrameSnapshot& snapshot) {
  // Without a clip, the source selection in the ring is what gets exported.
  if (!state.clip) return render_source_selection(state, snapshot);
  const auto range = exported_frames(state);
  if (!range) return std::nullopt;
  return copy_clip_frames(*state.clip, *range);
}

bool exports_whole_clip(const EditorState& state) {
  if (!state.clip) return false;
  if (!state.edit_selection) return true;
  // A selection whose end reaches or passes the clip's last frame, starting at frame 0, covers the
  // whole clip.
  return state.edit_selection->start == 0 && state.edit_selection->end >= state.clip->frames;
}

kovra::Result<fs::path> write_export_wav(EditorState& state, const ClipBuffer& clip) {
  auto folder = export_folder();
  if (!folder) return kovra::Error{"temp dir: " + folder.error()};
  // The plan's name stays empty, so write_planned_save picks a unique file name.
  SavePlan plan;
  plan.folder = std::move(*folder);
  auto written = write_planned_save(plan, clip);
  if (written) note_planned_save(state, plan, *written);
  return written;
}

double naming_tempo(const EditorState& state, const FrameSnapshot& snapshot) {
  // Host tempo is used only when the grid follows the host and the snapshot's musical data is
  // valid; otherwise the manual BPM names the file, even in host mode.
  if (state.grid.tempo_source == TempoSource::Host && snapshot.musical_valid) {
    return snapshot.tempo_bpm;
  }
  return state.grid.manual_bpm;
}

kovra::Result<SaveName> save_clip_name(const EditorState& state, const FrameSnapshot& snapshot) {
  auto folder = export_folder();
  if (!folder) return kovra::Error{"temp dir: " + folder.error()};
  // The metadata is a copy, so the take allocation changes only the plan; plan_clip_save decides
  // whether it is written back.
  SaveName planned{std::move(*folder), {}, state.metadata};
  // A part of the clip is a file of its own: it may not take the library file's name.
  const bool whole = exports_whole_clip(state);
  auto name = allocate_take_number(planned.metadata, planned.folder,
                                   whole ? state.library_path : std::nullopt,
                                   naming_tempo(state, snapshot));
  if (!name) return kovra::Error{"wav name: " + name.error()};
  planned.name = std::move(*name);
  return planned;
}

kovra::Result<SavePlan> plan_clip_save(EditorState& state, const FrameSnapshot& snapshot) {
  SavePlan plan;
  if (!state.clip) {
    auto folder = export_folder();
    if (!folder) return kovra::Error{"temp dir: " + folder.error()};
    plan.folder = std::move(*folder);
    // An empty name makes write_planned_save create a unique file in this folder.
    return plan;
  }
  auto planned = save_clip_name(state, snapshot);
  if (!planned) return kovra::Error{planned.error()};
  plan.folder = std::move(planned->folder);
  plan.name = std::move(planned->name);
  // The serial lets note_planned_save tell whether the clip is still the same when the write
  // finishes.
  plan.clip_serial = state.clip_serial;
  // A part of the clip is a new file: the library file keeps the whole clip, and the take the
  // part is saved under stays where it was.
  plan.whole = exports_whole_clip(state);
  if (plan.whole) {
    state.metadata = planned->metadata;  // the take the name was allocated at
    const fs::path path = plan.folder / kovra::path_from_utf8(plan.name);
    // The library file is overwritten only when there is a library path, it names the planned
    // file, and that file already exists; otherwise a new file is saved.
    plan.overwrite =
        state.library_path && same_path(*state.library_path, path) && file_exists(path);
  }
  return plan;
}

kovra::Result<fs::path> write_planned_save(const SavePlan& plan, const ClipBuffer& audio,
                                           const ProgressSpan& progress) {
  if (plan.name.empty()) {
    // The unique name is built from the current wall-clock time.
    auto written =
        write_unique_export(plan.folder, audio, std::chrono::system_clock::now(), progress);
    if (!written) return kovra::Error{error_to_string(written.error())};
    return std::move(*written);
  }
  if (plan.overwrite) {
    const fs::path path = plan.folder / kovra::path_from_utf8(plan.name);
    if (auto st = overwrite_original_wav(path, audio, progress); !st) {
      return kovra::Error{error_to_string(st.error())};
    }
    return path;
  }
  // save_clip_as receives the planned name without its extension, as a stem.
  auto saved = save_clip_as(plan.folder, audio, file_stem_of(plan.name), progress);
  if (!saved) return kovra::Error{error_to_string(saved.error())};
  return std::move(*saved);
}

void note_planned_save(EditorState& state, const SavePlan& plan, const fs::path& written) {
  // A clip that came in meanwhile (a drop, EDIT SELECTION) has a library file of its own.
  if (plan.whole && state.clip && state.clip_serial == plan.clip_serial) {
    state.library_path = written;
  }
  // The clip list is rescanned after every write, whether or not the library path changed.
  state.clip_list_rescan_requested = true;
}

kovra::Result<fs::path> save_clip_wav(EditorState& state, const ClipBuffer& clip,
                                      const FrameSnapshot& snapshot) {
  auto plan = plan_clip_save(state, snapshot);
  if (!plan) return kovra::Error{plan.error()};
  auto written = write_planned_save(*plan, clip);
  if (written) note_planned_save(state, *plan, *written);
  return written;
}

void start_clip_save(EditorState& state, const FrameSnapshot& snapshot) {
  // Reuses refuse_while_busy, so SAVE does nothing when it refuses.
  if (refuse_while_busy(state)) return;
  // The job shares the loaded clip (an edit meanwhile gives the editor a copy of its own) and
  // copies a part of it there; without a clip the source selection is rendered now, while the
  // ring still holds it.
  std::shared_ptr<const ClipBuffer> clip = state.clip;
  // Computed now rather than in the job, so a later selection change does not alter what is saved.
  const std::optional<FrameRange> range = exported_frames(state);
  std::shared_ptr<const ClipBuffer> rendered;
  if (!clip) {
    if (auto audio = render_source_selection(state, snapshot)) {
      rendered = std::make_shared<const ClipBuffer>(std::move(*audio));
    }
  }
  // A clip that yields no range (empty selection or inconsistent samples) also lands here, since
  // rendered is only made without a clip.
  if (!range && !rendered) return set_status_error(state, "nothing to save");
  auto plan = plan_clip_save(state, snapshot);
  if (!plan) return set_status_error(state, plan.error());
  const std::string label = "saving " + (plan->name.empty() ? "source selection" : plan->name);
  auto work = [plan = *plan, clip, range, rendered](const ProgressSpan& progress) {
    std::optional<ClipBuffer> part;
    const ClipBuffer* audio = rendered.get();
    if (clip) {
      audio = clip.get();
      // With a clip the range is present: the check above returned otherwise. A partial range is
      // copied off the UI thread, while the whole clip is written straight from the shared buffer.
      if (range->start != 0 || range->end != clip->frames) {
        part = copy_clip_frames(*clip, *range);
        audio = &*part;
      }
    }
    auto written = write_planned_save(plan, *audio, progress);
    if (!written) return job_error(written.error());
    // Runs back on the editor, so the library path and status change only there.
    return EditorJob::Finish([plan, path = *written](EditorState& s, const kovra::HostCallbacks*) {
      note_planned_save(s, plan, path);
      set_status(s, "saved " + full_path_text(path));
    });
  };
  start_editor_job(state, nullptr,
                   std::make_shared<EditorJob>(JobEffect::KeepsClip, label, "save failed: ", true,
                                               std::move(work)));
}

void drag_clip_out(EditorState& state, const FrameSnapshot& snapshot) {
  // The drag saves as SAVE does, under a take number a running save may be about to take.
  if (refuse_while_busy(state)) return;
  // Despite its name, range holds the audio itself, either the clip's frames or the rendered
  // source selection.
  const auto range = export_clip_range(state, snapshot);
  if (!range) {
    set_status_error(state, "nothing to drag");
    return;
  }
  if (!state.clip) {
    prepare_and_drag_wav(state, *range);
    return;
  }
  // With a clip the drag saves synchronously, and may overwrite the library file as SAVE would,
  // before the drag starts.
  auto written = save_clip_wav(state, *range, snapshot);
  if (!written) {
    set_status_error(state, written.error());
    return;
  }
  start_drag_out(state, *written);
}

// Unlike drag_clip_out, this makes no busy check and always writes a uniquely named file.
void drag_source_selection_out(EditorState& state, const FrameSnapshot& snapshot) {
  const auto rendered = render_source_selection(state, snapshot);
  if (!rendered) {
    set_status_error(state, "select source audio first");
    return;
  }
  prepare_and_drag_wav(state, *rendered);
}

void prepare_and_drag_wav(EditorState& state, const ClipBuffer& clip) {
  auto written = write_export_wav(state, clip);
  if (!written) {
    set_status_error(state, written.error());
    return;
  }
  start_drag_out(state, *written);
}

void forget_pointer_press() {
  // Without an ImGui context there is no pointer state to reset.
  if (GImGui == nullptr) return;
  ImGui::ClearActiveID();
  ImGuiIO& io = ImGui::GetIO();
  // The active widget, every held button and pending wheel motion are dropped, so the next frame
  // sees no press in progress.
  for (bool& down : io.MouseDown) down = false;
  io.MouseWheel = 0.0f;
  io.MouseWheelH = 0.0f;
}

std::string path_display_name(const fs::path& path) {
  // Falls back to the full path when no plain file name can be taken from the path.
  if (auto name = plain_file_name(path)) return kovra::to_valid_utf8_lossy(*name);
  return full_path_text(path);
}

void open_export_folder(const fs::path& folder) {
  kovra::open_in_file_manager(folder);
}

namespace {

constexpr float kExportButtonWidth = 72.0f;
constexpr float kExportButtonHeight = 20.0f;

void export_heading() {
  ImGui::PushFont(kovra::gui::gui_font(kovra::gui::FontFamily::Proportional, 8.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kCaptionGrey));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The Dummy reserves the layout space, and the label is drawn over it through the draw list.
  ImGui::Dummy(ImVec2(kExportButtonWidth, 10.0f));
  ImGui::GetWindowDrawList()->AddText(pos, im_colour(kCaptionGrey), "EXPORT");
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void tooltip_on_hover(std::string_view text) {
  // An empty text shows no tooltip. IsItemHovered refers to the item submitted just before the
  // call.
  if (!text.empty() && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
  }
}

// Made only while shown: a save's name looks at the export folder.
void tooltip_on_hover(const TooltipText& text) {
  // An empty TooltipText shows nothing, and the text is only built while the item is hovered.
  if (text && ImGui::IsItemHovered()) tooltip_on_hover(std::string_view(text()));
}

// A button that reports a drag starting on it rather than a click.
bool drag_button(const char* label) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect rect(pos, ImVec2(pos.x + kExportButtonWidth, pos.y + kExportButtonHeight));
  // The rectangle is laid out by hand, so ItemSize has to reserve its space for the next item to
  // move down.
  ImGui::ItemSize(rect);
  const PointerResponse r = sense_click_drag(label, rect);
  const ImGuiCol fill = ImGui::GetActiveID() == r.id ? ImGuiCol_ButtonActive
                        : r.hovered                  ? ImGuiCol_ButtonHovered
                                                     : ImGuiCol_Button;
  ImGui::RenderNavHighlight(rect, r.id);
  ImGui::RenderFrame(rect.Min, rect.Max, ImGui::GetColorU32(fill), true,
                     ImGui::GetStyle().FrameRounding);
  ImGui::RenderTextClipped(rect.Min, rect.Max, label, nullptr, nullptr, ImVec2(0.5f, 0.5f), &rect);
  // IMGUI_TEST_ENGINE_ITEM_INFO refers to a context named g; when the test engine is off it
  // expands to nothing, hence maybe_unused.
  [[maybe_unused]] ImGuiContext& g = *GImGui;
  IMGUI_TEST_ENGINE_ITEM_INFO(r.id, label, ImGuiItemStatusFlags_None);
  // A right or middle drag, or a plain click, returns false.
  return r.drag_started && r.button == ImGuiMouseButton_Left;
}

}  // namespace

void export_section(EditorState& state, const FrameSnapshot& snapshot,
                    const TooltipText& drag_tooltip, const TooltipText& save_tooltip) {
  // The ID scope keeps these button labels from clashing with same-named widgets elsewhere in the
  // window.
  ImGui::PushID("export_section");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3.0f, 3.0f));
  ImGui::BeginGroup();
  export_heading();
  const ImVec2 size(kExportButtonWidth, kExportButtonHeight);

  const bool drag = drag_button("DRAG WAV");
  // Each tooltip call follows its button directly, so it attaches to that button before the action
  // runs.
  tooltip_on_hover(drag_tooltip);
  if (drag) drag_clip_out(state, snapshot);

  const bool save = ImGui::Button("SAVE", size);
  tooltip_on_hover(save_tooltip);
  if (save) start_clip_save(state, snapshot);

  const bool dir = ImGui::Button("DIR", size);
  tooltip_on_hover("Open the managed export directory");
  if (dir) {
    if (auto folder = export_folder()) {
      open_export_folder(*folder);
      // The status line shows the folder's path once it is open.
      set_status(state, full_path_text(*folder));
    } else {
      set_status_error(state, "temp dir: " + folder.error());
    }
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::PopID();
}

}  // namespace quorvane
