// ctest-labels: gui wine
// The Direct3D 12 layer on a real Win32 window (under wine: Xvfb and Mesa's software Vulkan):
// the swap chain at the editor's size, presenting, resizing, a clean end that leaves the window
// free for the next device; and a machine without the libraries, through a loader that lacks
// them, which gets one line of error and no crash.
#include "platform/gpu/d3d12_device.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/vulkan_device.hpp"

namespace kovra::gpu::d3d12 {
namespace {

// The system loader, less the libraries or symbols named.
class PartialLoader final : public LibraryLoader {
 public:
  PartialLoader(const wchar_t* missing_library, const char* missing_symbol)
      : missing_library_(missing_library), missing_symbol_(missing_symbol) {}
  HMODULE open(const wchar_t* name) const override {
    if (missing_library_ != nullptr && std::wcscmp(name, missing_library_) == 0) return nullptr;
    return system_loader().open(name);
  }
  FARPROC symbol(HMODULE library, const char* name) const override {
    if (missing_symbol_ != nullptr && std::strcmp(name, missing_symbol_) == 0) return nullptr;
    return system_loader().symbol(library, name);
  }
  void close(HMODULE library) const override { system_loader().close(library); }

 private:
  const wchar_t* missing_library_;
  const char* missing_symbol_;
};

TEST(D3d12Loading, AMissingLibraryOrEntryPointIsOneLineOfError) {
  struct Case {
    const wchar_t* library;
    const char* symbol;
    std::string error;
  };
  for (const Case& c : {
           Case{L"d3d12.dll", nullptr, "no renderer: d3d12.dll is missing"},
           Case{L"dxgi.dll", nullptr, "no renderer: dxgi.dll is missing"},
           Case{L"d3dcompiler_47.dll", nullptr, "no renderer: d3dcompiler_47.dll is missing"},
           Case{nullptr, "D3D12CreateDevice", "no renderer: d3d12.dll lacks D3D12CreateDevice"},
           Case{nullptr, "D3DCompile", "no renderer: d3dcompiler_47.dll lacks D3DCompile"},
       }) {
    PartialLoader loader(c.library, c.symbol);
    auto device = open_device_with(DeviceOptions{}, loader);
    ASSERT_FALSE(device) << c.error;
    EXPECT_EQ(device.error(), c.error);
    EXPECT_EQ(device.error().find('\n'), std::string::npos);
  }
}

class D3d12Window : public ::testing::Test {
 protected:
  void SetUp() override {
    KOVRA_REQUIRE_VULKAN_DEVICE();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"kovra_d3d12_test";
    RegisterClassW(&wc);
    RECT rect{0, 0, 1040, 600};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"d3d12 test", WS_OVERLAPPEDWINDOW, 0, 0,
                              rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                              wc.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  Result<std::unique_ptr<Device>> open(bool* lost) {
    DeviceOptions options;
    options.window = NativeWindow{0, reinterpret_cast<std::uintptr_t>(window_)};
    options.on_device_lost = [lost](const DeviceLoss&) { *lost = true; };
    return open_device(std::move(options));
  }

  HWND window_ = nullptr;
};

// A window gets its renderer before it is first shown: presenting starts once it shows.
TEST_F(D3d12Window, ConfiguredBeforeTheWindowShowsPresentsAfterwards) {
  bool lost = false;
  auto device = open(&lost);
  ASSERT_TRUE(device) << device.error();
  const auto formats = (*device)->surface_formats();
  ASSERT_TRUE((*device)->configure_surface(formats[*choose_surface_format(formats)], 1040, 600));
  UiPass clear_only;
  auto hidden = (*device)->draw_to_surface(clear_only);
  ASSERT_TRUE(hidden) << hidden.error();
  EXPECT_FALSE(hidden->presented);
  ShowWindow(window_, SW_SHOW);
  pump();
  auto shown = (*device)->draw_to_surface(clear_only);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(shown->presented);
  EXPECT_FALSE(lost);
}

TEST_F(D3d12Window, PresentsAtTheEditorSizeResizesAndEndsCleanly) {
  ShowWindow(window_, SW_SHOW);
  pump();
  bool lost = false;
  UiPass clear_only;
  clear_only.clear[1] = 0.5f;
  for (int round = 0; round < 2; ++round) {
    // The second device on the same window gets a swap chain only if the first gave its up.
    SCOPED_TRACE(round);
    auto device = open(&lost);
    ASSERT_TRUE(device) << device.error();
    EXPECT_EQ((*device)->max_texture_dimension(), 16384u);
    EXPECT_FALSE((*device)->adapter_name().empty());
    const auto formats = (*device)->surface_formats();
    const auto chosen = choose_surface_format(formats);
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(formats[*chosen].srgb);
    ASSERT_TRUE((*device)->configure_surface(formats[*chosen], 1040, 600));
    for (auto [w, h] : {std::pair{1040u, 600u}, std::pair{820u, 473u}, std::pair{20000u, 100u},
                        std::pair{1040u, 600u}}) {
      ASSERT_TRUE((*device)->configure_surface(formats[*chosen], w, h)) << w << " x " << h;
      for (int frame = 0; frame < 3; ++frame) {
        auto presented = (*device)->draw_to_surface(clear_only);
        ASSERT_TRUE(presented) << presented.error();
        EXPECT_TRUE(presented->presented);
        pump();
      }
    }
  }
  EXPECT_FALSE(lost);
}

// The editor's window is a child window (of a host's or of the standalone frame). wine makes no
// swap chain for one; the frames must still reach the window.
TEST_F(D3d12Window, AChildWindowShowsItsFrames) {
  ShowWindow(window_, SW_SHOW);
  HWND child = CreateWindowExW(0, L"kovra_d3d12_test", L"", WS_CHILD | WS_VISIBLE, 0, 0, 320, 200,
                               window_, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(child, nullptr);
  pump();
  bool lost = false;
  DeviceOptions options;
  options.window = NativeWindow{0, reinterpret_cast<std::uintptr_t>(child)};
  options.on_device_lost = [&lost](const DeviceLoss&) { lost = true; };
  auto device = open_device(std::move(options));
  ASSERT_TRUE(device) << device.error();
  const auto formats = (*device)->surface_formats();
  ASSERT_TRUE((*device)->configure_surface(formats[*choose_surface_format(formats)], 320, 200));
  UiPass green;
  green.clear[0] = 0.0f;
  green.clear[1] = 1.0f;
  green.clear[2] = 0.0f;
  for (int frame = 0; frame < 2; ++frame) {
    auto presented = (*device)->draw_to_surface(green);
    ASSERT_TRUE(presented) << presented.error();
    EXPECT_TRUE(presented->presented);
  }
  pump();
  HDC dc = GetDC(child);
  const COLORREF pixel = GetPixel(dc, 160, 100);
  ReleaseDC(child, dc);
  EXPECT_EQ(pixel, RGB(0, 255, 0));
  EXPECT_FALSE(lost);
  DestroyWindow(child);
}

}  // namespace
}  // namespace kovra::gpu::d3d12
