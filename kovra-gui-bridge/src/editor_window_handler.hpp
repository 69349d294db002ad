// EditorWindowHandler: what the window shell calls for the editor's child window, on that
// window's thread. It turns window events into GUI input, decides frame by frame whether
// anything needs drawing, runs the product UI inside a GUI pass and paints the result. It also
// carries the size and scale negotiation between host, window and editor, polls the plug-in's
// parameters so that host-side changes redraw the editor, paces frames while presenting blocks,
// and rebuilds the renderer after a GPU device loss.
//
// One frame routine for both builds; what differs is where its frames go (frame_presenter): onto
// the window's own thread (Linux), or to the editor's render thread (Windows, where presenting
// may block the window's messages).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-core/src/editor.hpp"
#include "kovra-gui-bridge/src/editor_ui.hpp"
#include "kovra-gui-bridge/src/frame_backend.hpp"
#include "kovra-gui-bridge/src/frame_presenter.hpp"
#include "kovra-gui-bridge/src/render_thread.hpp"
#include "platform/window/window.hpp"

namespace kovra::gui {

// The log target of the editor window's messages.
inline constexpr const char* kEditorLogTarget = "kovra_gui::editor";

// Size cell value: width in the high 32 bits, height in the low 32 bits; 0 = nothing pending.
inline std::uint64_t pack_size(std::uint32_t width, std::uint32_t height) {
  return (std::uint64_t{width} << 32) | height;
}
inline EditorSize unpack_size(std::uint64_t packed) {
  return {static_cast<std::uint32_t>(packed >> 32), static_cast<std::uint32_t>(packed)};
}

// What open_editor_window prepares for the handler.
struct WindowHandlerInputs {
  EditorTheme theme;
  double scale = 1.0;
  EditorSize size;
  EditorSize min_size{1, 1};
  EditorSize max_size{kNoSizeLimit, kNoSizeLimit};
  std::optional<EditorSize> aspect_ratio;
  std::span<const std::uint8_t> font_data;
  SharedEditorUi ui;
  EditorContext context;
  std::shared_ptr<std::atomic<std::uint64_t>> size_cell;
  std::shared_ptr<std::atomic<double>> scale_cell;
  std::shared_ptr<std::atomic<bool>> device_lost;
  // Set after each pass to whether the editor takes the keys (a text field holds the keyboard
  // focus or a popup is open; none: not told).
  std::shared_ptr<std::atomic<bool>> text_input;
  std::vector<std::uint32_t> param_ids;
  std::vector<double> param_cache;
  // Opened without the platform scale: the window follows the editor's scale, not the reverse.
  bool scale_fixed = false;
};

// The physical extent of a logical one at `scale`: rounded, at least 1.
std::uint32_t physical_extent(std::uint32_t logical, double scale);

// The GUI key of a window key: named keys, then letters and digits by the character the key
// types (falling back to its position when it types none).
std::optional<GuiKey> key_from_char(const window::KeyboardEvent& key);

// The logical size a window of physical size (pw, ph) at scale s gives the editor: rounded,
// clamped to the limits, then fitted to the aspect ratio.
EditorSize logical_size_for_window(std::uint32_t pw, std::uint32_t ph, double s, EditorSize min,
                                   EditorSize max, std::optional<EditorSize> aspect);

class EditorWindowHandler final : public window::WindowHandler {
 public:
  EditorWindowHandler(WindowHandlerInputs inputs, window::Window& window,
                      std::shared_ptr<FrameBackend> backend, const EditorClock& clock,
                      FrameDriver driver = FrameDriver::Direct,
                      RenderThreadOptions thread_options = {});
  ~EditorWindowHandler() override;

  // A tick that arrives while a frame or a modal loop of this thread is under way (a modal loop
  // pumps messages, and with them the frame timer) is skipped, and the frame after it draws.
  void on_frame(window::Window& window) override;
  window::EventStatus on_event(window::Window& window, const window::Event& event) override {
    return editor_on_event(window, event);
  }

  void editor_on_frame(window::Window& window);
  window::EventStatus editor_on_event(window::Window& window, const window::Event& event);

  // For tests.
  EditorSize size() const { return {width_, height_}; }
  float scale() const { return scale_; }
  const std::vector<GuiEvent>& pending_events() const { return events_; }
  const std::vector<std::string>& hovered_files() const { return hovered_files_; }
  const std::vector<std::string>& dropped_files() const { return dropped_files_; }
  bool has_renderer() const { return presenter_->can_paint(); }
  const RenderThreadHandle& render_thread() const;
  std::optional<Instant> pacing_instant() const { return pacing_until_; }

 private:
  std::uint32_t physical(std::uint32_t logical) const;
  void take_modifiers(const window::Modifiers& modifiers);
  window::EventStatus on_resized(window::Window& window, const window::WindowResized& resized);
  window::EventStatus on_key(const window::KeyboardEvent& key);
  void type_text(const std::string& text);
  std::optional<GuiKey> key_as_pressed(const window::KeyboardEvent& key);
  void move_pointer(const window::Point& position, std::optional<Modifiers> modifiers);
  window::EventStatus on_button(window::MouseButton button, const window::Modifiers& modifiers,
                                bool pressed);
  window::EventStatus on_wheel(const window::WheelScrolled& wheel);
  window::EventStatus on_drag_over(const window::Point& position,
                                   const std::vector<std::filesystem::path>& files);
  std::unique_ptr<FramePresenter> make_frame_presenter(
      window::Window& window, std::shared_ptr<std::atomic<bool>> device_lost);
  void rebuild_after_device_loss(window::Window& window);
  // Applies a size waiting in the size cell (once it has settled, where the presenter blocks this
  // thread); true when the frame ends with it.
  bool take_pending_size(window::Window& window, Instant now);
  void apply_size(window::Window& window, EditorSize wanted, Instant now);
  // Takes a new scale from the scale cell before a pass.
  void follow_scale(window::Window& window);
  // Input that no pass will take: it must not pile up while no pass runs.
  void drop_untaken_input();
  struct Decision {
    bool asked = false;  // by input, a request or a deadline (not a check)
    bool paint = false;
  };
  Decision decide(Instant now);
  // Runs one GUI pass with the input collected since the last one.
  std::optional<PaintFrame> run_gui_pass(Instant now);
  // After a pass (a failed one has no redraw or check time): the redraw and check deadlines.
  void after_pass(bool asked, std::optional<double> redraw_after,
                  std::optional<double> check_after);
  void pacing_update(std::chrono::nanoseconds measured);
  void set_text_input(bool focused);
  // Seconds since the handler was built, as the passes see them (0 for an earlier reading).
  double pass_time(Instant now) const;
  std::optional<Instant> deadline_after(std::optional<double> seconds) const;
  // Asks the UI whether anything it drew would look different now; when not, takes its time for
  // the next check.
  bool ui_changed(Instant now);

  WindowHandlerInputs in_;
  std::shared_ptr<FrameBackend> backend_;
  const EditorClock& clock_;

  std::vector<GuiEvent> events_;
  std::vector<std::string> hovered_files_;
  std::vector<std::string> dropped_files_;
  FrameDriver driver_;
  RenderThreadOptions thread_options_;
  std::unique_ptr<FramePresenter> presenter_;
  bool in_frame_ = false;
  bool tick_skipped_ = false;  // a tick came while the frame ran
  std::unique_ptr<FrameGui> gui_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  float scale_ = 1.0f;
  Modifiers modifiers_;
  // The GUI key each held physical key went down as, by window::Key.
  std::array<std::optional<GuiKey>, 256> pressed_as_{};
  float pointer_x_ = 0.0f;
  float pointer_y_ = 0.0f;
  Instant start_time_;
  EditorSize last_pending_;
  EditorSize window_physical_;
  EditorSize window_logical_;
  std::optional<Instant> size_changed_at_;
  std::optional<Instant> debounce_started_;
  std::optional<Instant> pacing_until_;
  float paint_estimate_ = 0.0f;  // seconds
  std::optional<Instant> redraw_deadline_;
  // When the UI next wants to be asked whether a frame is needed (EditorUi::recheck).
  std::optional<Instant> check_deadline_;
  bool needs_redraw_ = true;
  // A frame has been painted: later size changes hold painting back while a resize goes on.
  bool painted_ = false;
  // The last frame was asked for by input or a request, not by a check: the next check paints.
  bool follow_up_ = false;
  bool last_pass_failed_ = false;
};

}  // namespace kovra::gui
