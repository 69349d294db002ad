/*
 * Steps the clip's edit history and applies the outcome to the editor. undo_action and redo_action
 * make the clip unique, call undo_edit or redo_edit on it, and hand the outcome to
 * apply_history_result, which rebuilds the waveform cache, stops the audition, takes the selection
 * and marker from the effect and sets the status line.
 */
#include "src/ui/actions/undo_redo.hpp"

#include <algorithm>
#include <string>

#include "src/ui/actions/audition_controls.hpp"

namespace quorvane {

void apply_history_result(EditorState& state, const kovra::HostCallbacks* host,
                          const HistoryOutcome& outcome, std::string_view verb) {
  if (!state.clip) return;
  switch (outcome.status) {
    case HistoryStatus::NothingToDo:
      return;
    case HistoryStatus::Failed:
      set_status_error(state, outcome.message);
      return;
    case HistoryStatus::Applied:
      break;
  }
  const HistoryEffect& effect = outcome.effect;
  rebuild_clip_lod_cache(state.clip_waveform, *state.clip);
  stop_audition(state, host);
  state.edit_selection = effect.selection;
  switch (effect.marker.action) {
    case MarkerAction::Keep:
      break;
    case MarkerAction::Clear:
      state.marker.reset();
      break;
    case MarkerAction::Set:
      state.marker = effect.marker.frame;
      break;
  }
  cancel_clip_editor_drag(state);
  if (effect.length_changed) state.fit_clip_view = true;
  // The marker is clamped after the effect is applied, so a kept marker past the end of a
  // shortened clip lands on its end: marker 900 on a 600-frame clip becomes 600.
  if (state.marker) state.marker = std::min<std::uint64_t>(*state.marker, state.clip->frames);
  set_status(state, std::string(verb) + " " + edit_kind_name(effect.kind));
}

void undo_action(EditorState& state, const kovra::HostCallbacks* host) {
  if (!state.clip) return;
  make_clip_unique(state);
  apply_history_result(state, host, undo_edit(state.history, *state.clip), "undid");
}

void redo_action(EditorState& state, const kovra::HostCallbacks* host) {
  if (!state.clip) return;
  make_clip_unique(state);
  apply_history_result(state, host, redo_edit(state.history, *state.clip), "redid");
}

}  // namespace quorvane
