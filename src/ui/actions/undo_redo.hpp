// Undo and redo of the clip's edits, with the outcome applied to the editor.
#pragma once

#include <string_view>

#include "kovra-core/src/host_context.hpp"
#include "src/history.hpp"
#include "src/ui/editor_state.hpp"

namespace quorvane {

// After undo_edit or redo_edit: nothing for NothingToDo, the message as an error for Failed; for
// Applied the cache is refreshed, the audition stopped, selection and marker taken from the
// effect, and the status reads verb + " " + the edit's name ("undid crop").
void apply_history_result(EditorState& state, const kovra::HostCallbacks* host,
                          const HistoryOutcome& outcome, std::string_view verb);

// The shortcut actions: make the clip unique, step the history, apply the result.
void undo_action(EditorState& state, const kovra::HostCallbacks* host);
void redo_action(EditorState& state, const kovra::HostCallbacks* host);

}  // namespace quorvane
