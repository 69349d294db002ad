/*
 * Turns an EditorUi into the host-facing Editor. The host's size and scale calls land in shared
 * atomic cells that the open window's handler reads every frame. open_editor_window settles the
 * scale, calls the UI's on_open under its lock and gathers everything the handler needs, including
 * a snapshot of the parameters' normalised values. It then opens a child window through the
 * injected opener. close_editor undoes this in reverse order, and editor_screenshot renders the
 * same UI offscreen against an offline host context.
 */
#include "kovra-gui-bridge/src/bridge_editor.hpp"

#include <utility>
#include <vector>

#include "kovra-gui-bridge/src/editor_scale.hpp"
#include "kovra-gui-bridge/src/offline_context.hpp"
#include "kovra-gui-bridge/src/screenshot.hpp"
#include "platform/process/log.hpp"

namespace kovra::gui {

EditorWindowOpener shell_window_opener() {
  return
      [](std::uint64_t parent, const window::WindowOptions& options, WindowHandlerInputs inputs) {
        // std::function needs a copyable callable, so the inputs go into a shared_ptr; the factory
        // moves them into the handler it builds.
        auto shared_inputs = std::make_shared<WindowHandlerInputs>(std::move(inputs));
        return window::open_child_window(
            parent, options,
            [shared_inputs](window::Window& window) -> std::unique_ptr<window::WindowHandler> {
              return std::make_unique<EditorWindowHandler>(std::move(*shared_inputs), window,
                                                           gpu_frame_backend(), monotonic_clock(),
                                                           platform_frame_driver());
            });
      };
}

BridgeEditor::BridgeEditor(std::shared_ptr<Params> params, std::uint32_t width,
                           std::uint32_t height, std::unique_ptr<EditorUi> ui,
                           EditorWindowOpener opener)
    : params_(std::move(params)),
      width_(width),
      height_(height),
      ui_(std::make_shared<PoisonMutex<std::unique_ptr<EditorUi>>>(std::move(ui))),
      size_cell_(std::make_shared<std::atomic<std::uint64_t>>(pack_size(width, height))),
      scale_cell_(std::make_shared<std::atomic<double>>(platform_scale())),
      opener_(std::move(opener)) {}

BridgeEditor::~BridgeEditor() {
  close_editor();
}

bool BridgeEditor::editor_set_size(std::uint32_t width, std::uint32_t height) {
  // Zero sizes are refused, so a zero in the size cell stays free to mean "no pending size".
  if (width == 0 || height == 0) return false;
  width_ = width;
  height_ = height;
  size_cell_->store(pack_size(width, height), std::memory_order_relaxed);
  return true;
}

void BridgeEditor::editor_set_scale(double scale) {
  // This is marked even for an invalid value, and then the cell keeps its previous scale.
  scale_set_ = true;
  if (is_valid_scale(scale)) {
    scale_cell_->store(scale, std::memory_order_relaxed);
  } else {
    warn_bad_scale(scale);
  }
}

void BridgeEditor::open_editor_window(ParentWindow parent, EditorContext context) {
  // The old context is dropped first, so the held context and its params never mix two openings.
  context_.reset();
  context.params = params_;
  context_ = std::move(context);

  std::optional<double> explicit_scale;
  if (use_platform_scale_) {
    const double scale = platform_scale();
    if (is_valid_scale(scale)) {
      scale_cell_->store(scale, std::memory_order_relaxed);
    } else {
      warn_bad_scale(scale);
    }
  } else {
    const double held = scale_cell_->load(std::memory_order_relaxed);
    // If the host never set a scale, the constructor's platform scale is not used: for example, a
    // cell holding 1.5 still opens at 1.0.
    const double scale = scale_set_ && is_valid_scale(held) ? held : 1.0;
    scale_cell_->store(scale, std::memory_order_relaxed);
    explicit_scale = scale;
  }

  {
    auto ui = ui_->lock();
    // on_open runs before the window exists, so the UI is set up before its first pass.
    if (*ui) (*ui)->on_open(*context_);
  }

  WindowHandlerInputs inputs;
  inputs.theme = theme;
  inputs.scale = scale_cell_->load(std::memory_order_relaxed);
  inputs.size = {width_, height_};
  if (resizable) {
    inputs.min_size = min_size;
    inputs.max_size = max_size;
  } else {
    // A fixed editor pins both limits to the current size.
    inputs.min_size = inputs.max_size = {width_, height_};
  }
  inputs.aspect_ratio = aspect_ratio;
  inputs.font_data = font_data;
  inputs.ui = ui_;
  inputs.context = *context_;
  // Zero tells the new window's frame driver that no resize is pending, since it ignores a wanted
  // size with a zero side.
  size_cell_->store(0, std::memory_order_relaxed);
  inputs.size_cell = size_cell_;
  inputs.scale_cell = scale_cell_;
  inputs.device_lost = std::make_shared<std::atomic<bool>>(false);
  text_input_cell_->store(false, std::memory_order_relaxed);
  inputs.text_input = text_input_cell_;
  for (const ParamInfo& info : params_->param_infos()) {
    inputs.param_ids.push_back(info.id);
    // This records each parameter's value as the host reports it at open time, in the same order
    // as param_ids.
    inputs.param_cache.push_back(host_get_normalized(*context_->callbacks, info.id));
  }
  inputs.scale_fixed = !use_platform_scale_;

  const window::WindowOptions options{kEditorWindowTitle, static_cast<double>(width_),
                                      static_cast<double>(height_), explicit_scale};
  auto opened = opener_(parent.x11_window, options, std::move(inputs));
  if (!opened) {
    log_error("kovra_gui::editor", "the editor window could not be opened: " + opened.error());
    // On failure context_ stays set and on_open has already run, so a later close_editor still
    // calls on_close.
    return;
  }
  window_ = std::move(*opened);
}

void BridgeEditor::close_editor() {
  // The exchange makes on_close run at most once per opening, even when close_editor is called
  // again or from the destructor.
  if (auto context = std::exchange(context_, std::nullopt)) {
    auto ui = ui_->lock();  // a poisoned lock is used all the same
    if (*ui) (*ui)->on_close(*context);
  }
  if (auto window = std::exchange(window_, nullptr)) window->close();
  // Cleared so the host stops seeing a text-input request from a window that is gone.
  text_input_cell_->store(false, std::memory_order_relaxed);
}

void BridgeEditor::notify_editor_ui() {
  // Host notifications only reach the UI while a context from open_editor_window is held.
  if (!context_) return;
  auto ui = ui_->lock();
  if (*ui) (*ui)->on_host_notify(*context_);
}

std::optional<kovra::EditorScreenshot> BridgeEditor::editor_screenshot() {
  const EditorContext offline = offline_host_context(params_);
  ScreenshotRequest request;
  request.width = width_;
  request.height = height_;
  request.scale = static_cast<float>(scale_cell_->load(std::memory_order_relaxed));
  request.theme = theme;
  request.font_bytes = font_data;
  request.ui = [&] {
    auto ui = ui_->lock();
    // render_screenshot supplies the GUI context, so the UI draws against the offline context and
    // not the host's.
    if (*ui && GuiContext::current() != nullptr) (*ui)->update(*GuiContext::current(), offline);
  };
  return render_screenshot(request);
}

}  // namespace kovra::gui
