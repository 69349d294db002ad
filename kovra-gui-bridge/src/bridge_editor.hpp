// BridgeEditor: the product's EditorUi made into an Editor the host can size, open inside its
// window and close. It owns the shared size and scale cells that the host side and the editor
// window exchange sizes through, and opens the editor's child window through the window shell.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "kovra-core/src/editor.hpp"
#include "kovra-gui-bridge/src/editor_ui.hpp"
#include "kovra-gui-bridge/src/editor_window_handler.hpp"
#include "platform/window/window.hpp"

namespace kovra::gui {

inline constexpr const char* kEditorWindowTitle = "kovra-editor";

// How the editor's child window is opened: the window shell with the GPU frame backend, or a
// stand-in in tests.
using EditorWindowOpener = std::function<Result<std::unique_ptr<window::ChildWindow>>(
    std::uint64_t parent, const window::WindowOptions& options, WindowHandlerInputs inputs)>;

EditorWindowOpener shell_window_opener();

class BridgeEditor final : public Editor {
 public:
  // new_bridge_editor: the size cell holds width x height, the scale cell the platform scale;
  // the caller fills in theme, font, limits, aspect ratio and flags before handing it out.
  BridgeEditor(std::shared_ptr<Params> params, std::uint32_t width, std::uint32_t height,
               std::unique_ptr<EditorUi> ui, EditorWindowOpener opener = shell_window_opener());
  ~BridgeEditor() override;
  BridgeEditor(const BridgeEditor&) = delete;
  BridgeEditor& operator=(const BridgeEditor&) = delete;

  EditorTheme theme;
  std::span<const std::uint8_t> font_data;
  EditorSize min_size{1, 1};
  EditorSize max_size{kNoSizeLimit, kNoSizeLimit};
  std::optional<EditorSize> aspect_ratio;
  bool resizable = false;
  bool maximizable = false;
  bool spare_flag = false;

  EditorSize editor_size() const override { return {width_, height_}; }
  void open_editor_window(ParentWindow parent, EditorContext context) override;
  void close_editor() override;
  bool editor_set_size(std::uint32_t width, std::uint32_t height) override;
  bool editor_can_resize() const override { return resizable; }
  bool editor_creation_flag() const override { return maximizable; }
  EditorSize editor_min_size() const override { return min_size; }
  EditorSize editor_max_size() const override { return max_size; }
  std::optional<EditorSize> editor_resize_step() const override { return std::nullopt; }
  std::optional<EditorSize> editor_aspect_ratio() const override { return aspect_ratio; }
  bool editor_spare_flag() const override { return spare_flag; }
  void editor_set_scale(double scale) override;
  void use_platform_scale(bool on) override { use_platform_scale_ = on; }
  void notify_editor_ui() override;
  std::optional<kovra::EditorScreenshot> editor_screenshot() override;
  bool editor_wants_text_input() const override {
    return text_input_cell_->load(std::memory_order_relaxed);
  }

  const std::shared_ptr<std::atomic<std::uint64_t>>& size_cell() const { return size_cell_; }
  const std::shared_ptr<std::atomic<double>>& scale_cell() const { return scale_cell_; }
  const SharedEditorUi& ui() const { return ui_; }
  bool is_open() const { return window_ != nullptr; }

 private:
  std::shared_ptr<Params> params_;
  std::uint32_t width_;
  std::uint32_t height_;
  SharedEditorUi ui_;
  std::shared_ptr<std::atomic<std::uint64_t>> size_cell_;
  std::shared_ptr<std::atomic<double>> scale_cell_;
  // Written by the window handler after each pass.
  std::shared_ptr<std::atomic<bool>> text_input_cell_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<EditorContext> context_;
  std::unique_ptr<window::ChildWindow> window_;
  EditorWindowOpener opener_;
  bool use_platform_scale_ = false;
  bool scale_set_ = false;
};

}  // namespace kovra::gui
