// One editor frame: the undo/redo shortcuts, the snapshot of the recorder, selections kept valid,
// the spectral request, the six panels and the next redraw.
#pragma once

#include <optional>

#include "kovra-core/src/host_context.hpp"
#include "src/ui/editor_state.hpp"

namespace quorvane {

void editor_update(EditorState& state, const kovra::EditorContext& context);

// Between frames, at the time the last frame asked: none when a frame drawn now would look
// different from the last one, else the seconds until the next look. `now` is the GUI's clock.
std::optional<double> editor_recheck(EditorState& state, const kovra::EditorContext& context,
                                     double now);

// The window opened: live overview, positions forgotten, a session still waiting dropped.
void editor_on_open(EditorState& state, const kovra::EditorContext& context);
// The window closes: the user's work goes into the recorder's session slot.
void editor_on_close(EditorState& state);

// A state for a new editor of the recorder behind `params`, with the session the last editor
// left (if any) taken out of the slot and restored.
EditorState open_editor_state(const std::shared_ptr<RecorderParams>& params);

// Whether the shortcut keys may act: no text field holds the keyboard.
bool text_field_has_focus();

}  // namespace quorvane
