// The product's own user interface as the bridge drives it. Every call is made under the UI
// lock: on_open and on_close from the host's thread, update from the editor window's thread.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>

#include "kovra-core/src/host_context.hpp"
#include "platform/concurrency/poison_mutex.hpp"

namespace kovra::gui {

class GuiContext;

class EditorUi {
 public:
  virtual ~EditorUi() = default;
  virtual void on_open(const EditorContext& /*context*/) {}
  virtual void on_close(const EditorContext& /*context*/) {}
  // One frame's ImGui calls, inside a pass of `gui` (the current context of this thread).
  virtual void update(GuiContext& gui, const EditorContext& context) = 0;
  virtual void on_host_notify(const EditorContext& /*context*/) {}
  // Asked between passes, when a check the last pass requested (GuiContext::request_check_after)
  // falls due and nothing else calls for a frame: none to draw a frame now, or the seconds after
  // which to ask again because nothing drawn would look different yet. `time` is the clock the
  // passes see (FrameInput::time).
  virtual std::optional<double> recheck(const EditorContext& /*context*/, double /*time*/) {
    return std::nullopt;
  }
};

using SharedEditorUi = std::shared_ptr<PoisonMutex<std::unique_ptr<EditorUi>>>;

// The product's visual style, applied to every GUI context of the editor; empty: the library's
// built-in style.
using EditorTheme = std::function<void(ImGuiStyle&)>;

}  // namespace kovra::gui
