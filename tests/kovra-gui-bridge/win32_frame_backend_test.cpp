// ctest-labels: gui wine
// The editor window of the Windows build on a real Win32 window (under wine: Direct3D 12 on
// Mesa's software Vulkan), driven as the program drives it: the render-thread presenter makes
// the renderer for the window's HWND on the render thread and paints there, input still reaches
// the interface (a click presses a button), a device loss (injected as a driver reset) is
// recovered with a new device once the lost one is gone, and a GPU that never finishes does not
// hold the window's thread when the editor closes.
#include <gtest/gtest.h>
#include <imgui.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "kovra-gui-bridge/src/editor_window_handler.hpp"
#include "kovra-gui-bridge/src/frame_backend.hpp"
#include "kovra-gui-bridge/src/renderer.hpp"
#include "platform/gpu/d3d12/device.hpp"
#include "tests/support/d3d12_stall.hpp"
#include "tests/support/vulkan_device.hpp"

namespace kovra::gui {
namespace {

using namespace std::chrono_literals;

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
  bool shown() const override { return IsWindowVisible(hwnd) != FALSE; }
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
  std::atomic<int> frames{0};
  int clicks = 0;
};

// What the renderers did, and on which threads (they live on the render threads).
struct Probe {
  std::mutex m;
  std::set<std::thread::id> renderer_threads;
  std::set<std::thread::id> paint_threads;
  std::vector<gpu::d3d12::D3d12Device*> devices;  // in creation order
  std::atomic<int> renderers{0};
  std::atomic<int> paints{0};
};

// The build's renderer (GpuRenderer through Direct3D 12), watched.
class WatchedRenderer final : public FrameRenderer {
 public:
  WatchedRenderer(std::unique_ptr<GpuRenderer> renderer, std::shared_ptr<Probe> probe)
      : renderer_(std::move(renderer)), probe_(std::move(probe)) {}
  void resize(std::uint32_t w, std::uint32_t h) override { renderer_->resize(w, h); }
  void paint(const PaintFrame& frame) override {
    renderer_->paint(frame);
    {
      std::lock_guard held(probe_->m);
      probe_->paint_threads.insert(std::this_thread::get_id());
    }
    ++probe_->paints;
  }
  std::chrono::nanoseconds last_acquire() const override { return renderer_->last_acquire(); }

 private:
  std::unique_ptr<GpuRenderer> renderer_;
  std::shared_ptr<Probe> probe_;
};

struct WatchingBackend final : FrameBackend {
  std::unique_ptr<FrameRenderer> create_renderer(
      const window::NativeWindow& window, std::uint32_t width, std::uint32_t height,
      std::shared_ptr<std::atomic<bool>> device_lost) override {
    auto renderer = renderer_create(renderer_target(window), width, height, device_lost);
    if (!renderer) return nullptr;
    {
      std::lock_guard held(probe->m);
      probe->renderer_threads.insert(std::this_thread::get_id());
      probe->devices.push_back(&dynamic_cast<gpu::d3d12::D3d12Device&>(renderer->device()));
    }
    ++probe->renderers;
    return std::make_unique<WatchedRenderer>(std::move(renderer), probe);
  }
  std::unique_ptr<FrameGui> create_gui(const EditorTheme& theme,
                                       std::span<const std::uint8_t> font_data) override {
    return gpu_frame_backend()->create_gui(theme, font_data);
  }
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
};

// Runs frames as the window's loop does (and the window's messages) until `done` holds or a
// minute has passed: the first Direct3D 12 device of a process takes seconds on the software
// device.
bool frames_until(EditorWindowHandler& handler, Win32Window& window,
                  const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done() && std::chrono::steady_clock::now() < end) {
    handler.on_frame(window);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  return done();
}

TEST(BuildFrameBackend, TheEditorPaintsOnItsRenderThreadRecoversALostDeviceAndClosesInTime) {
  KOVRA_REQUIRE_VULKAN_DEVICE();
  ASSERT_EQ(platform_frame_driver(), FrameDriver::RenderThread);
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
  auto backend = std::make_shared<WatchingBackend>();
  const auto probe = backend->probe;
  auto handler = std::make_unique<EditorWindowHandler>(inputs, window, backend, monotonic_clock(),
                                                       platform_frame_driver());

  ASSERT_TRUE(frames_until(*handler, window, [&] { return probe->paints >= 1; }))
      << "nothing painted: the render thread never became ready";
  {
    std::lock_guard held(probe->m);
    EXPECT_EQ(probe->renderer_threads.size(), 1u);
    EXPECT_EQ(probe->renderer_threads.count(std::this_thread::get_id()), 0u)
        << "the renderer was made on the window's thread";
    EXPECT_EQ(probe->paint_threads, probe->renderer_threads) << "painted on another thread";
  }
  handler->editor_on_event(window, window::PointerMoved{{50, 20}, {}});
  handler->editor_on_event(window, window::ButtonPressed{window::MouseButton::Left, {}});
  handler->editor_on_event(window, window::ButtonReleased{window::MouseButton::Left, {}});
  EXPECT_TRUE(frames_until(*handler, window, [&] { return ui->clicks >= 1; }));
  EXPECT_EQ(ui->clicks, 1);

  // A driver reset: the next paint finds the device removed, and the editor comes back on a new
  // one (the old one released first, or no new device would be had).
  ::testing::internal::CaptureStderr();
  gpu::d3d12::process_cores().lose_device();
  handler->editor_on_event(window, window::PointerMoved{{60, 30}, {}});
  ASSERT_TRUE(frames_until(*handler, window, [&] { return probe->renderers >= 2; }))
      << ::testing::internal::GetCapturedStderr();
  const int paints_before = probe->paints;
  handler->editor_on_event(window, window::PointerMoved{{70, 30}, {}});
  EXPECT_TRUE(frames_until(*handler, window, [&] { return probe->paints > paints_before; }));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("GPU device lost"), std::string::npos) << log;
  EXPECT_NE(log.find("device-loss recovery rebuilt the renderer"), std::string::npos) << log;
  gpu::d3d12::D3d12Device* recovered = nullptr;
  {
    std::lock_guard held(probe->m);
    ASSERT_EQ(probe->devices.size(), 2u);
    recovered = probe->devices[1];
  }
  EXPECT_FALSE(recovered->lost());
  EXPECT_EQ(recovered->present_path(), gpu::d3d12::D3d12Device::PresentPath::SwapChain);

  // The GPU stops finishing its work, then the editor closes: releasing the renderer waits for
  // the GPU only within the device's limit, and the window's thread not even that long.
  const auto never = test::stall_queue(recovered->queue());
  ASSERT_TRUE(never);
  ::testing::internal::CaptureStderr();
  const auto closing = std::chrono::steady_clock::now();
  handler.reset();
  const auto took = std::chrono::steady_clock::now() - closing;
  ::testing::internal::GetCapturedStderr();
  EXPECT_LT(took, 2500ms);
  never->Signal(1);
  DestroyWindow(window.hwnd);
}

}  // namespace
}  // namespace kovra::gui
