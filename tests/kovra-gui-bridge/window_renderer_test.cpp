// ctest-labels: gui
// GpuRenderer on a real X11 window (run under tests/env/with-x: Xvfb and Mesa's software Vulkan).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "kovra-gui-bridge/src/gui_context.hpp"
#include "kovra-gui-bridge/src/paint_renderer.hpp"
#include "kovra-gui-bridge/src/renderer.hpp"
#include "tests/support/vulkan_device.hpp"

// Last: Xlib's macros (Status, None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kovra::gui {
namespace {

// Fixture that opens one mapped 400×300 X window per test. When no display opens, SetUp skips the
// test and TearDown does nothing, so test bodies can take display_ and window_ as valid.
class WindowRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) GTEST_SKIP() << "no X display (run under tests/env/with-x)";
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(display_, window_);
    // XSync waits until the server has handled the map request, so the window exists before any
    // renderer or device is created on it.
    XSync(display_, False);
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  // Packs the Xlib display pointer and the window id into the integer pair that renderer_create
  // and gpu::DeviceOptions take.
  gpu::NativeWindow native() const {
    return {reinterpret_cast<std::uintptr_t>(display_), static_cast<std::uintptr_t>(window_)};
  }
  // Reads one pixel back from the X server, or 0 when XGetImage fails. Only the low 24 bits are
  // kept, which is the form the expected colours take, e.g. 0x6AC8D8.
  std::uint32_t window_pixel(int x, int y) {
    XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return value & 0xFFFFFFu;
  }
  // Reads the whole area into one vector with y outer and x inner, so pixel (x, y) sits at y *
  // width + x. The vector is empty when XGetImage fails, which the size assertion in the
  // partial-redraw test catches.
  std::vector<std::uint32_t> window_pixels(int width, int height) {
    std::vector<std::uint32_t> out;
    XImage* image = XGetImage(display_, window_, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
      }
    }
    XDestroyImage(image);
    return out;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
};

// Each dimension is checked at zero on its own, and either one gives nullptr.
TEST_F(WindowRendererTest, ZeroSizeGivesNoRenderer) {
  auto lost = std::make_shared<std::atomic<bool>>(false);
  EXPECT_EQ(renderer_create(native(), 0, 300, lost), nullptr);
  EXPECT_EQ(renderer_create(native(), 400, 0, lost), nullptr);
}

TEST_F(WindowRendererTest, PaintsIntoTheWindowAndClampsResizes) {
  auto lost = std::make_shared<std::atomic<bool>>(false);
  auto renderer = renderer_create(native(), 400, 300, lost);
  ASSERT_NE(renderer, nullptr);
  // The exact colour compared below relies on this non-sRGB surface format.
  EXPECT_FALSE(renderer->surface_format().srgb);

  GuiContext context;
  // One undecorated ImGui window covers the whole 400×300 area with background (106, 200, 216).
  // The colour is popped after End so the style stack is balanced again for the next pass.
  auto ui = [] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(106, 200, 216, 255));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    ImGui::PopStyleColor();
  };
  // Three frames 1/60 s apart, each built by GuiContext and painted; the window is read only after
  // all three.
  for (int i = 0; i < 3; ++i) {
    auto frame = context.run_pass(FrameInput{400, 300, 1.0f, i / 60.0, {}, {}, {}}, ui);
    ASSERT_TRUE(frame) << frame.error();
    renderer->paint(*frame);
  }
  // Waits for the server so the readback sees what has been presented.
  XSync(display_, False);
  EXPECT_EQ(window_pixel(200, 150), 0x6AC8D8u);  // (106, 200, 216)
  EXPECT_FALSE(lost->load());

  const std::uint32_t limit = renderer->max_texture_dimension();
  // Width is clamped to max_texture_dimension. With a limit of 16384, 20000 becomes 16384, while
  // the height of 100 passes unchanged.
  renderer->resize(20000, 100);
  EXPECT_EQ(renderer->width(), std::min<std::uint32_t>(20000, limit));
  EXPECT_EQ(renderer->height(), 100u);
  // A zero width is not applied: the earlier clamped size stays.
  renderer->resize(0, 100);
  EXPECT_EQ(renderer->width(), std::min<std::uint32_t>(20000, limit));
  // Back at window size, one more paint checks the renderer still draws and reports no loss after
  // the clamped and ignored sizes.
  renderer->resize(400, 300);
  auto frame = context.run_pass(FrameInput{400, 300, 1.0f, 1.0, {}, {}, {}}, ui);
  ASSERT_TRUE(frame);
  renderer->paint(*frame);
  EXPECT_FALSE(lost->load());
}

// Overlapping translucent squares, partly on an opaque ground; `step` moves one square and
// recolours another, so the frames differ in a small part of the window.
PaintList squares(TextureId texture, int step) {
  PaintList list;
  // Appends four vertices (x,y), (x+size,y), (x,y+size), (x+size,y+size), all sampling texture
  // point 0.5,0.5. It then appends two triangles, 0,1,2 and 1,3,2, offset by base, the index of
  // the quad's first vertex.
  auto quad = [&](float x, float y, float size, std::uint32_t rgba) {
    const auto base = static_cast<std::uint16_t>(list.vertices.size());
    for (float dy : {0.0f, size}) {
      for (float dx : {0.0f, size}) list.vertices.push_back({x + dx, y + dy, 0.5f, 0.5f, rgba});
    }
    for (int k : {0, 1, 2, 1, 3, 2}) list.indices.push_back(static_cast<std::uint16_t>(base + k));
  };
  quad(0, 0, 150, 0xFF402010u);  // the rest shows the clear colour
  // Twelve 30-pixel squares 25 apart, so neighbours overlap by 5 pixels. They step down 9 pixels
  // in a cycle of four rows.
  for (int i = 0; i < 12; ++i) {
    // Only square 3 moves, by 7.5 per step: at step 1 it goes from x = 85 to 92.5.
    const float shift = i == 3 ? 7.5f * static_cast<float>(step) : 0.0f;
    const auto at = static_cast<float>(i);
    // Square 6 takes a fixed colour from step 1 on. Every other square gets a colour that grows by
    // 0x1408 per index.
    const std::uint32_t rgba = i == 6 && step > 0 ? 0x8000FF00u : 0x80103060u + 0x1408u * i;
    quad(10.0f + 25.0f * at + shift, 20.0f + 9.0f * static_cast<float>(i % 4), 30.0f, rgba);
  }
  PaintCommand command;
  // The clip's far corner at 400, 400 lies beyond the 400×300 window, so no square is cut.
  command.clip[2] = command.clip[3] = 400;
  command.texture = texture;
  // A single command draws every index with the one texture.
  command.index_count = static_cast<std::uint32_t>(list.indices.size());
  list.commands.push_back(command);
  return list;
}

TEST_F(WindowRendererTest, APartialRedrawShowsWhatAWholeOneShows) {
  // Skips the test when there is no Vulkan device.
  KOVRA_REQUIRE_VULKAN_DEVICE();
  constexpr std::uint32_t kWidth = 400, kHeight = 300;
  gpu::DeviceOptions options;
  options.window = native();
  auto device = gpu::open_device(std::move(options));
  ASSERT_TRUE(device) << device.error();
  const auto formats = (*device)->surface_formats();
  const auto chosen = gpu::choose_surface_format(formats);
  ASSERT_TRUE(chosen);
  // The surface is configured at the same 400×300 that prepare is given below.
  ASSERT_TRUE((*device)->configure_surface(formats[*chosen], kWidth, kHeight));
  PaintRenderer paint(**device);
  const TextureId texture = 1;
  TextureChanges white;
  // Texture 1 is 2×2 with every byte 255: 16 bytes, four bytes per texel.
  white.set.push_back({texture, true, 0, 0, 2, 2, std::vector<std::uint8_t>(16, 255)});
  ASSERT_TRUE(paint.upload(white));
  constexpr float kClear[4] = {0, 0, 0, 1};

  // Draws one step's pass (its damage replaced when asked), then the same pass with nothing
  // changed until every surface image was presented; returns the window's pixels.
  std::optional<gpu::PixelRect> damage;
  auto show = [&](int step, std::optional<gpu::PixelRect> replaced = std::nullopt) {
    const PaintList lists[] = {squares(texture, step)};
    gpu::UiPass pass = paint.prepare(lists, 1.0f, kWidth, kHeight, kClear);
    // A given rect overrides the damage prepare computed, e.g. the 1×1 rect of the stale check.
    if (replaced) pass.damage = replaced;
    // Kept for the checks after show returns; nullopt means prepare asked for a whole redraw.
    damage = pass.damage;
    for (int i = 0; i < 4; ++i) {
      auto drawn = (*device)->draw_to_surface(pass);
      EXPECT_TRUE(drawn && drawn->presented);
      // After the first draw the damage is an empty rect, so the repeated draws change no pixel of
      // the frame.
      pass.damage = gpu::PixelRect{};
    }
    paint.drawn(true);
    XSync(display_, False);
    return window_pixels(kWidth, kHeight);
  };

  const auto first = show(0);
  const auto partial = show(1);
  ASSERT_TRUE(damage);
  EXPECT_FALSE(damage->empty());
  // The step-1 damage must cover less than a quarter of 400×300, i.e. under 30000 pixels.
  EXPECT_LT(std::uint64_t{damage->width} * damage->height, kWidth * kHeight / 4);
  // After invalidate, the next prepare gives no damage (nullopt, as checked), so whole is a full
  // redraw of step 1.
  paint.invalidate();
  const auto whole = show(1);
  EXPECT_EQ(damage, std::nullopt);
  ASSERT_EQ(whole.size(), std::size_t{kWidth} * kHeight);
  // first differs from whole, so step 1 really changes pixels and partial == whole is not met by
  // an unchanged window.
  EXPECT_NE(first, whole);
  EXPECT_TRUE(partial == whole) << "a partial redraw left other pixels than a whole one";

  // The device keeps the pixels outside the damage: a damage that leaves out the change shows
  // the earlier frame there (so the comparison above really went through a partial redraw).
  paint.invalidate();
  // A whole redraw of step 0 puts the window back to first.
  show(0);
  // Step 1 is drawn with damage limited to the pixel at the origin, which touches none of the
  // changed squares, so the window must still equal first.
  const auto stale = show(1, gpu::PixelRect{0, 0, 1, 1});
  EXPECT_TRUE(stale == first);
}

}  // namespace
}  // namespace kovra::gui
