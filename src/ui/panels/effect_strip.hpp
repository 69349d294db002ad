// The effect strip: the bottom row of the editor with five sections, left to right: CLIP
// ACTIONS, FADES, LEVEL, AUDITION and EXPORT. It owns no state; every label, enabled flag and
// hover text is worked out each frame from the editor state and the frame's snapshot, and a
// click calls one edit, audition or export action in the same frame.
#pragma once

#include <string>

#include "kovra-core/src/host_context.hpp"
#include "src/ui/editor_state.hpp"
#include "src/ui/frame_snapshot.hpp"

namespace quorvane {

// The buttons whose face depends on the editor state.
enum class StripAction : std::uint8_t {
  Copy,
  Cut,
  Paste,
  Silence,
  Delete,
  Crop,
  Clear,
  Undo,
  Redo,
  Reverse,
  Trim,
  Rotate,
  Wrap,
  FadeIn,
  FadeOut,
  Peak,
  Lufs,
  Gain,
};

struct StripButton {
  const char* label = "";
  float width = 0.0f;  // the least width; a longer label widens the button
  bool enabled = false;
  const char* hover = nullptr;  // none when null
  bool hover_when_disabled = false;
};

StripButton strip_button(const EditorState& state, StripAction action);

// The play button: "■ STOP" while the audition plays, disabled while SYNC drives it.
StripButton play_button(bool sync, bool playing);

// The hover texts of DRAG WAV and SAVE: with a clip, the file name SAVE would use.
struct ExportTooltips {
  std::string drag;
  std::string save;
};
ExportTooltips export_tooltips(const EditorState& state, const FrameSnapshot& snapshot);

// The strip laid out in the current window's content region (the bottom panel's inside).
void effect_strip_panel_contents(EditorState& state, const kovra::EditorContext& context,
                                 const FrameSnapshot& snapshot);

}  // namespace quorvane
