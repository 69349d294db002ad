// The renderer's choices that need no window: the surface format, and a failed creation saying why.
#include "kovra-gui-bridge/src/renderer.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gpu/gpu.hpp"

namespace kovra::gui {
namespace {

constexpr std::uint32_t kBgra8Srgb = 50, kBgra8Unorm = 44, kRgba8Srgb = 43, kRgba8Unorm = 37;

TEST(SurfaceFormat, TheFirstFormatThatIsNotSrgbElseTheFirst) {
  struct Case {
    std::vector<gpu::SurfaceFormat> offered;
    std::optional<std::size_t> chosen;
  };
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

TEST(RendererCreate, AFailureSaysWhyOnStandardError) {
  auto lost = std::make_shared<std::atomic<bool>>(false);
  ::testing::internal::CaptureStderr();
  auto renderer = renderer_create(gpu::NativeWindow{}, 400, 300, lost);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(renderer, nullptr);
  EXPECT_EQ(err.rfind("editor renderer unavailable: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_FALSE(lost->load());
}

}  // namespace
}  // namespace kovra::gui
