// ctest-labels: unit asan
// The renderer's choices that need no window: the surface format, a failed creation saying why,
// and which part of the window a frame can change.
#include "kovra-gui-bridge/src/renderer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kovra-gui-bridge/src/paint_renderer.hpp"
#include "platform/gpu/gpu.hpp"

namespace kovra::gui {
namespace {

// The third field of each offered format is true exactly for the codes named Srgb, and the choice
// is read from that flag. The numeric codes only need to differ from one another.
constexpr std::uint32_t kBgra8Srgb = 50, kBgra8Unorm = 44, kRgba8Srgb = 43, kRgba8Unorm = 37;

TEST(SurfaceFormat, TheFirstFormatThatIsNotSrgbElseTheFirst) {
  struct Case {
    std::vector<gpu::SurfaceFormat> offered;
    std::optional<std::size_t> chosen;
  };
  // Each case pairs the offered list with the index expected back. In the fourth case the first
  // two formats are sRGB and the third is not, so index 2 is chosen. An empty list yields nullopt
  // rather than index 0.
  const Case cases[] = {
      {{{kBgra8Srgb, 0, true}, {kBgra8Unorm, 0, false}}, 1},
      {{{kBgra8Unorm, 0, false}, {kBgra8Srgb, 0, true}}, 0},
      {{{kBgra8Srgb, 0, true}, {kRgba8Srgb, 0, true}}, 0},
      {{{kRgba8Srgb, 0, true}, {kBgra8Srgb, 0, true}, {kRgba8Unorm, 0, false}}, 2},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gpu::choose_surface_format(c.offered), c.chosen);
  }
}

// A default-built native window cannot carry a surface, so creation fails.
TEST(RendererCreate, AFailureSaysWhyOnStandardError) {
  auto lost = std::make_shared<std::atomic<bool>>(false);
  ::testing::internal::CaptureStderr();
  auto renderer = renderer_create(gpu::NativeWindow{}, 400, 300, lost);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(renderer, nullptr);
  // rfind anchored at position 0 is a prefix test: the message must start with this text.
  EXPECT_EQ(err.rfind("editor renderer unavailable: ", 0), 0u) << err;
  // Exactly one newline, so the reason is a single line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // A creation failure must leave the shared loss flag false, so it is not mistaken for a device
  // loss.
  EXPECT_FALSE(lost->load());
}

// A device that only hands out textures: the damage rule needs nothing else.
class FakeTexture final : public gpu::Texture {
 public:
  std::uint32_t width() const override { return 1; }
  std::uint32_t height() const override { return 1; }
};
// Only the texture calls matter to the damage rule. draw_to_surface reports success, and
// draw_offscreen always fails, so nothing here can produce pixels.
class FakeDevice final : public gpu::Device {
 public:
  std::uint32_t max_texture_dimension() const override { return 4096; }
  std::string adapter_name() const override { return "fake"; }
  bool lost() const override { return false; }
  // The requested size is ignored: every texture is 1 x 1.
  Result<std::unique_ptr<gpu::Texture>> create_texture(std::uint32_t, std::uint32_t) override {
    return std::unique_ptr<gpu::Texture>(std::make_unique<FakeTexture>());
  }
  Status update_texture(gpu::Texture&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::span<const std::uint8_t>) override {
    return {};
  }
  std::vector<gpu::SurfaceFormat> surface_formats() const override { return {}; }
  Status configure_surface(const gpu::SurfaceFormat&, std::uint32_t, std::uint32_t) override {
    return {};
  }
  Result<gpu::PresentResult> draw_to_surface(const gpu::UiPass&) override {
    return gpu::PresentResult{true, {}};
  }
  Result<std::vector<std::uint8_t>> draw_offscreen(const gpu::UiPass&, std::uint32_t,
                                                   std::uint32_t) override {
    return Error{"not drawn"};
  }
};

// A row of ten 10 x 10 point squares at (10 + 20 i, 20), each two triangles, in one list.
struct Square {
  float x, y;
  std::uint32_t rgba;
};
// By default the 240 x 100 pixel target is fully inside the clip, at one pixel per point, and
// cleared to opaque black.
struct Scene {
  std::vector<Square> squares;
  float clip[4] = {0, 0, 1000, 1000};
  float pixels_per_point = 1.0f;
  std::uint32_t width = 240, height = 100;
  float clear[4] = {0, 0, 0, 1};
};

Scene row_of_squares() {
  Scene scene;
  for (int i = 0; i < 10; ++i) {
    // Square i starts at x = 10 + 20 i, so square 4 covers 90 to 100. Adding i to the colour gives
    // each square its own colour value.
    scene.squares.push_back(
        {10.0f + 20.0f * static_cast<float>(i), 20.0f, 0xFF000000u + static_cast<unsigned>(i)});
  }
  return scene;
}

// A paint renderer on the fake device with one texture; each case starts a fresh one.
struct Painter {
  // The texture has to be uploaded before any command refers to id 7.
  Painter() : paint_(device_) {
    TextureChanges created;
    created.set.push_back({texture_, true, 0, 0, 1, 1, {255, 255, 255, 255}});
    EXPECT_TRUE(paint_.upload(created));
  }
  // Prepares the scene's pass and reports it drawn (or dropped); returns its damage.
  std::optional<gpu::PixelRect> paint(const Scene& scene, bool drawn = true) {
    PaintList list;
    for (const Square& q : scene.squares) {
      // Ten squares of four vertices each end at index 39, which fits in 16 bits.
      const auto base = static_cast<std::uint16_t>(list.vertices.size());
      for (float dy : {0.0f, 10.0f}) {
        for (float dx : {0.0f, 10.0f}) list.vertices.push_back({q.x + dx, q.y + dy, 0, 0, q.rgba});
      }
      // The vertices are pushed row by row (top-left, top-right, bottom-left, bottom-right), so
      // these six indices make two triangles covering the square.
      for (int k : {0, 1, 2, 1, 3, 2}) list.indices.push_back(static_cast<std::uint16_t>(base + k));
    }
    PaintCommand command;
    std::copy(scene.clip, scene.clip + 4, command.clip);
    command.texture = texture_;
    command.index_count = static_cast<std::uint32_t>(list.indices.size());
    list.commands.push_back(command);
    const PaintList lists[] = {list};
    const gpu::UiPass pass =
        paint_.prepare(lists, scene.pixels_per_point, scene.width, scene.height, scene.clear);
    // Whether the pass reached the screen decides what the next frame can be compared against.
    paint_.drawn(drawn);
    return pass.damage;
  }

  // Must stay declared before paint_, because paint_ is built from device_ in the constructor.
  FakeDevice device_;
  PaintRenderer paint_;
  TextureId texture_ = 7;
};

TEST(DamageRule, ChangedTrianglesGiveTheirOldAndNewBoundsWithAPixelMargin) {
  using Rect = gpu::PixelRect;
  struct Case {
    const char* what;
    std::function<void(Scene&)> change;
    Rect damage;
  };
  // Worked bounds with a one-pixel margin. Moving square 4 right by 5 joins 90..100 with 95..105
  // into 90..105, which with the margin is x 89, width 17. Moving it down by 0.25 ends at 30.25,
  // and rounding outward gives height 13.
  const Case cases[] = {
      {"nothing", [](Scene&) {}, Rect{}},
      // Square 4 covers (90, 20)-(100, 30).
      {"a colour in the middle", [](Scene& s) { s.squares[4].rgba = 0xFF00FF00u; },
       Rect{89, 19, 12, 12}},
      {"a square moved right", [](Scene& s) { s.squares[4].x += 5.0f; }, Rect{89, 19, 17, 12}},
      {"a square moved by a fraction", [](Scene& s) { s.squares[4].y += 0.25f; },
       Rect{89, 19, 12, 13}},
      {"a square removed", [](Scene& s) { s.squares.erase(s.squares.begin() + 4); },
       Rect{89, 19, 12, 12}},
      {"the first and the last changed",
       [](Scene& s) {
         // Changing the first and last squares damages one box spanning 10 to 200, that is {9, 19,
         // 192, 12}, including the unchanged squares between them.
         s.squares.front().rgba = 1;
         s.squares.back().rgba = 1;
       },
       Rect{9, 19, 192, 12}},
      // Every triangle is clipped anew: the old ones' bounds and the new ones' inside the clip.
      {"the clip narrowed", [](Scene& s) { s.clip[2] = 95.0f; }, Rect{9, 19, 192, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Painter fresh;
    // nullopt means the whole window is damaged; the first frame has nothing earlier to compare
    // with.
    EXPECT_EQ(fresh.paint(row_of_squares()), std::nullopt) << "the first frame is drawn whole";
    Scene next = row_of_squares();
    c.change(next);
    EXPECT_EQ(fresh.paint(next), std::optional<Rect>(c.damage));
  }
}

// After each change the previous frame cannot serve as a reference, so the next frame is damaged
// whole.
TEST(DamageRule, WholeWhenTheTargetTexturesOrLastFrameAreUnknown) {
  struct Case {
    const char* what;
    std::function<void(Painter&, Scene&)> change;
  };
  const Case cases[] = {
      {"resized", [](Painter&, Scene& s) { s.width += 1; }},
      {"another scale", [](Painter&, Scene& s) { s.pixels_per_point = 1.5f; }},
      {"another clear colour", [](Painter&, Scene& s) { s.clear[0] = 0.5f; }},
      {"a texture updated",
       [](Painter& r, Scene&) {
         TextureChanges changes;
         changes.set.push_back({r.texture_, false, 0, 0, 1, 1, {0, 0, 0, 255}});
         EXPECT_TRUE(r.paint_.upload(changes));
       }},
      {"a texture freed",
       [](Painter& r, Scene&) {
         TextureChanges changes;
         // Freeing an id that no command uses still forces a whole frame.
         changes.free.push_back(99);
         r.paint_.release(changes);
       }},
      {"the last frame dropped", [](Painter& r, Scene& s) { r.paint(s, false); }},
      {"the surface rebuilt", [](Painter& r, Scene&) { r.paint_.invalidate(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Painter fresh;
    Scene scene = row_of_squares();
    // This first frame is drawn whole, so the change below is made against a known, drawn frame.
    fresh.paint(scene);
    c.change(fresh, scene);
    EXPECT_EQ(fresh.paint(scene), std::nullopt);
    // Once a whole frame is drawn, an unchanged one damages nothing again.
    EXPECT_EQ(fresh.paint(scene), std::optional<gpu::PixelRect>(gpu::PixelRect{}));
  }
}

}  // namespace
}  // namespace kovra::gui
