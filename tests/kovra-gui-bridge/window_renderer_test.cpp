// ctest-labels: gui
// GpuRenderer on a real X11 window (run under tests/env/with-x: Xvfb and Mesa's software Vulkan).
#include <gtest/gtest.h>

#include <memory>

#include "kovra-gui-bridge/src/gui_context.hpp"
#include "kovra-gui-bridge/src/renderer.hpp"

// Last: Xlib's macros (Status, None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kovra::gui {
namespace {

class WindowRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) GTEST_SKIP() << "no X display (run under tests/env/with-x)";
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  gpu::NativeWindow native() const {
    return {reinterpret_cast<std::uintptr_t>(display_), static_cast<std::uintptr_t>(window_)};
  }
  std::uint32_t window_pixel(int x, int y) {
    XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return value & 0xFFFFFFu;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
};

TEST_F(WindowRendererTest, ZeroSizeGivesNoRenderer) {
  auto lost = std::make_shared<std::atomic<bool>>(false);
  EXPECT_EQ(renderer_create(native(), 0, 300, lost), nullptr);
  EXPECT_EQ(renderer_create(native(), 400, 0, lost), nullptr);
}

TEST_F(WindowRendererTest, PaintsIntoTheWindowAndClampsResizes) {
  auto lost = std::make_shared<std::atomic<bool>>(false);
  auto renderer = renderer_create(native(), 400, 300, lost);
  ASSERT_NE(renderer, nullptr);
  EXPECT_FALSE(renderer->surface_format().srgb);

  GuiContext context;
  auto ui = [] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(106, 200, 216, 255));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    ImGui::PopStyleColor();
  };
  for (int i = 0; i < 3; ++i) {
    auto frame = context.run_pass(FrameInput{400, 300, 1.0f, i / 60.0, {}, {}, {}}, ui);
    ASSERT_TRUE(frame) << frame.error();
    renderer_paint(*renderer, *frame);
  }
  XSync(display_, False);
  EXPECT_EQ(window_pixel(200, 150), 0x6AC8D8u);  // (106, 200, 216)
  EXPECT_FALSE(lost->load());

  const std::uint32_t limit = renderer->max_texture_dimension();
  renderer_resize(*renderer, 20000, 100);
  EXPECT_EQ(renderer->width(), std::min<std::uint32_t>(20000, limit));
  EXPECT_EQ(renderer->height(), 100u);
  renderer_resize(*renderer, 0, 100);
  EXPECT_EQ(renderer->width(), std::min<std::uint32_t>(20000, limit));
  renderer_resize(*renderer, 400, 300);
  auto frame = context.run_pass(FrameInput{400, 300, 1.0f, 1.0, {}, {}, {}}, ui);
  ASSERT_TRUE(frame);
  renderer_paint(*renderer, *frame);
  EXPECT_FALSE(lost->load());
}

}  // namespace
}  // namespace kovra::gui
