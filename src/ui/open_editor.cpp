/*
 * Wraps the recorder's EditorState in a bridge EditorUi whose open, close, update and recheck
 * callbacks forward to the matching editor_* functions. It also builds the bridge editor that owns
 * that UI. open_editor derives the starting state from the parameters, then configures the
 * editor's size limits, aspect ratio, theme and font before returning it to the host.
 */
#include "src/ui/open_editor.hpp"

#include "kovra-gui-bridge/src/bridge_editor.hpp"
#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"
#include "src/ui/editor_frame.hpp"
#include "src/ui/widgets/theme.hpp"

namespace quorvane {
namespace {

// The bridge calls every operation under its UI lock, so the state needs no lock of its own.
class RecorderEditorUi final : public kovra::gui::EditorUi {
 public:
  // The state is moved in, so from here on this UI object alone owns it.
  explicit RecorderEditorUi(EditorState state) : state_(std::move(state)) {}

  void on_open(const kovra::EditorContext& context) override { editor_on_open(state_, context); }
  void on_close(const kovra::EditorContext& /*context*/) override { editor_on_close(state_); }
  void update(kovra::gui::GuiContext& /*gui*/, const kovra::EditorContext& context) override {
    editor_update(state_, context);
  }
  std::optional<double> recheck(const kovra::EditorContext& context, double time) override {
    return editor_recheck(state_, context, time);
  }

 private:
  EditorState state_;
};

}  // namespace

std::unique_ptr<kovra::Editor> open_editor(std::shared_ptr<RecorderParams> params) {
  // The state must be built from params before the next line moves params into the editor; this
  // order matters.
  auto ui = std::make_unique<RecorderEditorUi>(open_editor_state(params));
  auto editor = std::make_unique<kovra::gui::BridgeEditor>(std::move(params), kEditorWidth,
                                                           kEditorHeight, std::move(ui));
  editor->theme = apply_editor_theme;
  editor->font_data = kovra::gui::editor_font_bytes();
  editor->min_size = {820, 473};
  editor->max_size = {1920, 1280};
  editor->aspect_ratio = kovra::EditorSize{kEditorWidth, kEditorHeight};
  editor->resizable = true;
  return editor;
}

}  // namespace quorvane
