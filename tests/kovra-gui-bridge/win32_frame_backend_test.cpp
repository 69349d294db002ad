// ctest-labels: gui wine
// The editor window's frame backend of the Windows build on a real Win32 window (under wine:
// Direct3D 12 on Mesa's software Vulkan): the render thread gets a renderer for the window's HWND,
// frames paint through it, and input still reaches the interface (a click presses a button).
#include <gtest/gtest.h>
#include <imgui.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "kovra-gui-bridge/src/editor_window_handler.hpp"
#include "kovra-gui-bridge/src/frame_backend.hpp"
#include "tests/support/vulkan_device.hpp"

namespace kovra::gui {
namespace {

struct Win32Window final : window::Window {
  HWND hwnd = nullptr;
  window::NativeWindow native() const override {
    window::NativeWindow n;
    n.win32_window = hwnd;
    return n;
  }
  double scale() const override { return 1.0; }
  void resize(double, double) override {}
  void set_scale(double) override {}
};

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

// Counts the renderers the build's backend makes, passing everything on to it.
struct CountingBackend final : FrameBackend {
  std::unique_ptr<FrameRenderer> create_renderer(
      const window::NativeWindow& window, std::uint32_t width, std::uint32_t height,
      std::shared_ptr<std::atomic<bool>> device_lost) override {
    auto renderer = gpu_frame_backend()->create_renderer(window, width, height, device_lost);
    renderers += renderer ? 1 : 0;
    return renderer;
  }
  std::unique_ptr<FrameGui> create_gui(const EditorTheme& theme,
                                       std::span<const std::uint8_t> font_data) override {
    return gpu_frame_backend()->create_gui(theme, font_data);
  }
  std::atomic<int> renderers{0};  // made on the render thread
};

// Runs frames (and the window's messages) until `done` holds or a minute has passed: the first
// Direct3D 12 device of a process takes seconds on the software device.
bool frames_until(EditorWindowHandler& handler, Win32Window& window,
                  const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done() && std::chrono::steady_clock::now() < end) {
    handler.editor_on_frame(window);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

TEST(BuildFrameBackend, TheEditorPaintsIntoItsWin32WindowAndTakesInput) {
  KOVRA_REQUIRE_VULKAN_DEVICE();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"kovra_frame_backend_test";
  RegisterClassW(&wc);
  Win32Window window;
  window.hwnd = CreateWindowExW(0, wc.lpszClassName, L"frame backend", WS_OVERLAPPEDWINDOW, 0, 0,
                                400, 300, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window.hwnd, nullptr);
  ShowWindow(window.hwnd, SW_SHOW);

  WindowHandlerInputs inputs;
  inputs.context.callbacks = std::make_shared<HostCallbacks>();
  inputs.size = {400, 300};
  inputs.min_size = {100, 100};
  inputs.max_size = {1000, 1000};
  inputs.ui = std::make_shared<PoisonMutex<std::unique_ptr<EditorUi>>>();
  inputs.size_cell = std::make_shared<std::atomic<std::uint64_t>>(0);
  inputs.scale_cell = std::make_shared<std::atomic<double>>(1.0);
  inputs.device_lost = std::make_shared<std::atomic<bool>>(false);
  auto* ui = new ButtonUi;
  inputs.ui->lock()->reset(ui);
  auto backend = std::make_shared<CountingBackend>();
  {
    EditorWindowHandler handler(inputs, window, backend, monotonic_clock());
    ASSERT_TRUE(frames_until(handler, window, [&] { return ui->frames >= 1; }))
        << "no frame ran: the render thread never became ready";
    EXPECT_EQ(backend->renderers.load(), 1) << "a renderer for the HWND";
    handler.editor_on_event(window, window::PointerMoved{{50, 20}, {}});
    handler.editor_on_event(window, window::ButtonPressed{window::MouseButton::Left, {}});
    handler.editor_on_event(window, window::ButtonReleased{window::MouseButton::Left, {}});
    EXPECT_TRUE(frames_until(handler, window, [&] { return ui->clicks >= 1; }));
    EXPECT_EQ(ui->clicks, 1);
    EXPECT_FALSE(inputs.device_lost->load());
  }
  DestroyWindow(window.hwnd);
}

}  // namespace
}  // namespace kovra::gui
