// The editor window's frame backend of the build. The Windows build has no renderer yet: its
// editor must still run every frame's logic (a click reaches the interface) and draw nothing.
#include "kovra-gui-bridge/src/frame_backend.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <memory>

#include "kovra-gui-bridge/src/editor_window_handler.hpp"

namespace kovra::gui {
namespace {

// A window that never moves or changes: it hands out an empty NativeWindow and scale 1, and it
// ignores resize and scale requests. The backend therefore has no real surface to draw into.
struct StillWindow final : window::Window {
  window::NativeWindow native() const override { return {}; }
  double scale() const override { return 1.0; }
  void resize(double, double) override {}
  void set_scale(double) override {}
};

// Counts every update call and every press of its button. The window is pinned at the origin with
// no decoration and the button is 100x40 points, so the pointer position (50, 20) used by the test
// falls on the button.
struct ButtonUi final : EditorUi {
  void update(GuiContext&, const EditorContext&) override {
    ++frames;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    if (ImGui::Button("PRESS", ImVec2(100, 40))) ++clicks;
    ImGui::End();
  }
  int frames = 0;
  int clicks = 0;
};

// Runs only on Windows. The handler is built with the build's own frame backend and a monotonic
// clock. The first frame must reach the interface, and then a move, a press and a release followed
// by ten frames must give exactly one click, even though nothing is drawn.
TEST(BuildFrameBackend, WithoutARendererTheEditorStillRunsItsFrames) {
#if !defined(_WIN32)
  GTEST_SKIP() << "the Linux build draws with Vulkan into a real X window";
#else
  WindowHandlerInputs inputs;
  inputs.context.callbacks = std::make_shared<HostCallbacks>();
  inputs.size = {400, 300};
  inputs.min_size = {100, 100};
  inputs.max_size = {1000, 1000};
  inputs.ui = std::make_shared<PoisonMutex<std::unique_ptr<EditorUi> > >();
  inputs.size_cell = std::make_shared<std::atomic<std::uint64_t> >(0);
  inputs.scale_cell = std::make_shared<std::atomic<double> >(1.0);
  inputs.device_lost = std::make_shared<std::atomic<bool> >(false);
  // `ui` keeps a plain pointer so the test can read the counters after the unique_ptr held under
  // the lock takes ownership.
  auto* ui = new ButtonUi;
  inputs.ui->lock()->reset(ui);
  StillWindow window;
  EditorWindowHandler handler(inputs, window, gpu_frame_backend(), monotonic_clock());
  handler.editor_on_frame(window);
  EXPECT_GE(ui->frames, 1) << "the first frame ran";
  handler.editor_on_event(window, window::PointerMoved{{50, 20}, {}});
  handler.editor_on_event(window, window::ButtonPressed{window::MouseButton::Left, {}});
  handler.editor_on_event(window, window::ButtonReleased{window::MouseButton::Left, {}});
  // Several frames are run after the events so that the queued input has been handled before the
  // click count is read.
  for (int i = 0; i < 10; ++i) handler.editor_on_frame(window);
  EXPECT_EQ(ui->clicks, 1);
#endif
}

}  // namespace
}  // namespace kovra::gui
