// ctest-labels: gui wine
// The Direct3D 12 layer on real Win32 windows (under wine: Xvfb and Mesa's software Vulkan):
// which way the frames reach a window (the swap chain of a top-level window, the GDI copy of a
// child window where wine has no swap chain for one) told apart by where the pixels land, the
// swap chain at the editor's size and clamped to the texture limit, a device lost to a removal
// replaced only once the lost one is let go, a GPU that never finishes counted as lost without
// hanging its teardown, and texture slots that run out; and a machine without the libraries,
// through a loader that lacks them, which gets one line of error and no crash.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/d3d12/device.hpp"
#include "tests/support/d3d12_stall.hpp"
#include "tests/support/vulkan_device.hpp"
#include "tests/support/win32_process.hpp"

namespace kovra::gpu::d3d12 {
namespace {

using namespace std::chrono_literals;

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

TEST(D3d12SwapChain, OnlyAWindowStillHoldingAnotherChainIsTriedAgain) {
  struct Case {
    HRESULT made;
    SwapChainFailure expected;
  };
  for (const Case& c : {
           Case{S_OK, SwapChainFailure::None},
           Case{E_ACCESSDENIED, SwapChainFailure::WindowTaken},
           Case{DXGI_ERROR_ACCESS_DENIED, SwapChainFailure::WindowTaken},
           Case{DXGI_ERROR_DEVICE_REMOVED, SwapChainFailure::DeviceLost},
           Case{DXGI_ERROR_DEVICE_RESET, SwapChainFailure::DeviceLost},
           Case{E_FAIL, SwapChainFailure::Unsupported},  // wine's answer for a child window
           Case{DXGI_ERROR_INVALID_CALL, SwapChainFailure::Unsupported},
       }) {
    EXPECT_EQ(swap_chain_failure(c.made), c.expected) << std::hex << c.made;
  }
}

D3d12Device& d3d12_of(Device& device) {
  return dynamic_cast<D3d12Device&>(device);
}

void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// A pixel as the X server shows the window (what a swap chain presents lands there), read with
// ImageMagick's import; none when it cannot be read. wine starts a Unix program without waiting
// for it: its output file is awaited.
std::optional<COLORREF> x_server_pixel(HWND hwnd, int x, int y) {
  const auto xid = reinterpret_cast<std::uintptr_t>(GetPropW(hwnd, L"__wine_x11_whole_window"));
  if (xid == 0) return std::nullopt;
  const std::string file = "/tmp/kovra-d3d12-pixel-" + std::to_string(GetCurrentProcessId());
  const std::string command = "/usr/bin/import -window " + std::to_string(xid) + " -crop 1x1+" +
                              std::to_string(x) + "+" + std::to_string(y) + " -depth 8 rgb:" + file;
  std::remove(("Z:" + file).c_str());
  if (!test::run_program(command)) return std::nullopt;
  std::vector<unsigned char> rgb;
  for (int i = 0; i < 200 && rgb.size() != 3; ++i) {
    Sleep(50);
    std::ifstream in("Z:" + file, std::ios::binary);
    rgb.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::remove(("Z:" + file).c_str());
  if (rgb.size() != 3) return std::nullopt;
  return RGB(rgb[0], rgb[1], rgb[2]);
}

// A pixel as GDI holds the window (what the GDI copy writes lands there).
COLORREF gdi_pixel(HWND hwnd, int x, int y) {
  HDC dc = GetDC(hwnd);
  const COLORREF pixel = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return pixel;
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
  Result<std::unique_ptr<Device>> open(HWND hwnd, bool* lost, CoreCache& cores = process_cores()) {
    DeviceOptions options;
    options.window = NativeWindow{0, reinterpret_cast<std::uintptr_t>(hwnd)};
    options.on_device_lost = [lost](const DeviceLoss&) { *lost = true; };
    return open_device_with(std::move(options), cores);
  }
  static void configure(Device& device, std::uint32_t w, std::uint32_t h) {
    const auto formats = device.surface_formats();
    ASSERT_TRUE(device.configure_surface(formats[*choose_surface_format(formats)], w, h));
  }

  HWND window_ = nullptr;
};

// A window gets its renderer before it is first shown: presenting starts once it shows.
TEST_F(D3d12Window, ConfiguredBeforeTheWindowShowsPresentsThroughItsSwapChainAfterwards) {
  bool lost = false;
  auto device = open(window_, &lost);
  ASSERT_TRUE(device) << device.error();
  configure(**device, 1040, 600);
  UiPass blue;
  blue.clear[2] = 1.0f;
  auto hidden = (*device)->draw_to_surface(blue);
  ASSERT_TRUE(hidden) << hidden.error();
  EXPECT_FALSE(hidden->presented);
  EXPECT_EQ(d3d12_of(**device).present_path(), D3d12Device::PresentPath::None);
  ShowWindow(window_, SW_SHOW);
  pump();
  for (int frame = 0; frame < 2; ++frame) {
    auto shown = (*device)->draw_to_surface(blue);
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(shown->presented);
  }
  pump();
  EXPECT_EQ(d3d12_of(**device).present_path(), D3d12Device::PresentPath::SwapChain);
  // The picture reached the X server through the swap chain, not through GDI. A present lands
  // there some time after it returns (later still on a busy machine): look until it has.
  std::optional<COLORREF> seen = x_server_pixel(window_, 520, 300);
  for (int look = 0; look < 20 && seen != RGB(0, 0, 255); ++look) {
    auto again = (*device)->draw_to_surface(blue);
    ASSERT_TRUE(again) << again.error();
    pump();
    seen = x_server_pixel(window_, 520, 300);
  }
  EXPECT_EQ(seen, RGB(0, 0, 255));
  EXPECT_NE(gdi_pixel(window_, 520, 300), RGB(0, 0, 255));
  EXPECT_FALSE(lost);
}

TEST_F(D3d12Window, TheSwapChainTakesEachSizeWithinTheTextureLimitAndEndsCleanly) {
  ShowWindow(window_, SW_SHOW);
  pump();
  bool lost = false;
  UiPass clear_only;
  clear_only.clear[1] = 0.5f;
  for (int round = 0; round < 2; ++round) {
    // The second device on the same window gets a swap chain only if the first gave its up.
    SCOPED_TRACE(round);
    auto device = open(window_, &lost);
    ASSERT_TRUE(device) << device.error();
    EXPECT_EQ((*device)->max_texture_dimension(), 16384u);
    EXPECT_FALSE((*device)->adapter_name().empty());
    const auto formats = (*device)->surface_formats();
    const auto chosen = choose_surface_format(formats);
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(formats[*chosen].srgb);
    struct Size {
      std::uint32_t w, h, chain_w, chain_h;
    };
    for (const Size& size : {Size{1040, 600, 1040, 600}, Size{820, 473, 820, 473},
                             Size{20000, 100, 16384, 100}, Size{1040, 600, 1040, 600}}) {
      SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
      ASSERT_TRUE((*device)->configure_surface(formats[*chosen], size.w, size.h));
      for (int frame = 0; frame < 2; ++frame) {
        auto presented = (*device)->draw_to_surface(clear_only);
        ASSERT_TRUE(presented) << presented.error();
        EXPECT_TRUE(presented->presented);
        pump();
      }
      EXPECT_EQ(d3d12_of(**device).swap_chain_extent(), (std::pair{size.chain_w, size.chain_h}));
      EXPECT_EQ(d3d12_of(**device).present_path(), D3d12Device::PresentPath::SwapChain);
    }
  }
  EXPECT_FALSE(lost);
}

// The editor's window is a child window (of a host's or of the standalone frame). wine 8 makes no
// Vulkan surface for one, so no swap chain: its frames are copied in through GDI, and reach it.
TEST_F(D3d12Window, AChildWindowShowsItsFrames) {
  ShowWindow(window_, SW_SHOW);
  HWND child = CreateWindowExW(0, L"kovra_d3d12_test", L"", WS_CHILD | WS_VISIBLE, 0, 0, 320, 200,
                               window_, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(child, nullptr);
  pump();
  bool lost = false;
  auto device = open(child, &lost);
  ASSERT_TRUE(device) << device.error();
  configure(**device, 320, 200);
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
  if (runs_on_wine()) {
    EXPECT_EQ(d3d12_of(**device).present_path(), D3d12Device::PresentPath::GdiCopy);
    EXPECT_EQ(gdi_pixel(child, 160, 100), RGB(0, 255, 0));
  } else {
    EXPECT_EQ(d3d12_of(**device).present_path(), D3d12Device::PresentPath::SwapChain);
  }
  EXPECT_FALSE(lost);
  device->reset();
  DestroyWindow(child);
}

// A GPU whose queue never gets through its work: the wait for it ends in a lost device instead
// of blocking the thread, and the lost device is dropped without waiting again.
TEST_F(D3d12Window, AQueueThatNeverFinishesIsALostDeviceAndTeardownDoesNotWaitForIt) {
  ShowWindow(window_, SW_SHOW);
  pump();
  bool lost = false;
  auto device = open(window_, &lost);
  ASSERT_TRUE(device) << device.error();
  configure(**device, 1040, 600);
  UiPass clear_only;
  ASSERT_TRUE((*device)->draw_to_surface(clear_only));
  D3d12Device& d3d12 = d3d12_of(**device);
  d3d12.set_fence_timeout(300ms);
  const auto never = test::stall_queue(d3d12.queue());
  ASSERT_TRUE(never);

  const auto started = std::chrono::steady_clock::now();
  auto stalled = (*device)->draw_to_surface(clear_only);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(stalled);
  EXPECT_TRUE(lost);
  EXPECT_TRUE((*device)->lost());
  EXPECT_LT(waited, 5s);
  EXPECT_FALSE((*device)->draw_to_surface(clear_only)) << "a lost device draws no more";
  const auto dropping = std::chrono::steady_clock::now();
  device->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - dropping, 2s);
  // The fence stays unsignalled: vkd3d would run the dropped queue's waiting work on a signal.
}

// Direct3D 12's rule, imposed on the real library: a new device on the adapter is refused while
// a removed one is still referenced (Windows then falls through to its software adapter).
struct RemovalRule {
  PFN_D3D12_CREATE_DEVICE real = nullptr;
  ID3D12Device* last = nullptr;  // one reference held here
  bool last_removed = false;
  int created = 0;
  int refused = 0;
};
RemovalRule g_rule;

HRESULT WINAPI create_device_by_rule(IUnknown* adapter, D3D_FEATURE_LEVEL level, REFIID riid,
                                     void** out) {
  if (g_rule.last != nullptr && g_rule.last_removed) {
    g_rule.last->AddRef();
    const ULONG others = g_rule.last->Release() - 1;
    if (others > 0) {
      ++g_rule.refused;
      return DXGI_ERROR_DEVICE_REMOVED;
    }
    g_rule.last->Release();
    g_rule.last = nullptr;
  }
  const HRESULT hr = g_rule.real(adapter, level, riid, out);
  if (SUCCEEDED(hr) && g_rule.last == nullptr) {
    g_rule.last = static_cast<ID3D12Device*>(*out);
    g_rule.last->AddRef();
    g_rule.last_removed = false;
    ++g_rule.created;
  }
  return hr;
}

class RuleLoader final : public LibraryLoader {
 public:
  HMODULE open(const wchar_t* name) const override { return system_loader().open(name); }
  FARPROC symbol(HMODULE library, const char* name) const override {
    FARPROC found = system_loader().symbol(library, name);
    if (std::strcmp(name, "D3D12CreateDevice") != 0 || found == nullptr) return found;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
    g_rule.real = reinterpret_cast<PFN_D3D12_CREATE_DEVICE>(found);
    return reinterpret_cast<FARPROC>(&create_device_by_rule);
#pragma GCC diagnostic pop
  }
  void close(HMODULE library) const override {
    system_loader().close(library);
  }
};

TEST_F(D3d12Window, ARemovedDeviceIsReplacedOnlyOnceEverythingOfItIsReleased) {
  ShowWindow(window_, SW_SHOW);
  pump();
  RuleLoader loader;
  CoreCache cores(loader);
  bool lost = false;
  auto first = open(window_, &lost, cores);
  ASSERT_TRUE(first) << first.error();
  configure(**first, 1040, 600);
  UiPass clear_only;
  ASSERT_TRUE((*first)->draw_to_surface(clear_only));
  auto texture = (*first)->create_texture(64, 64);
  ASSERT_TRUE(texture) << texture.error();
  const std::string adapter = (*first)->adapter_name();

  cores.lose_device();
  g_rule.last_removed = true;
  EXPECT_FALSE((*first)->draw_to_surface(clear_only));
  EXPECT_TRUE(lost);

  // While the lost device still has a texture and a swap chain, no replacement is made (the
  // caller tries again later) rather than one on another adapter.
  bool second_lost = false;
  auto early = open(window_, &second_lost, cores);
  EXPECT_FALSE(early);
  texture->reset();
  first->reset();
  auto second = open(window_, &second_lost, cores);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(g_rule.refused, 0) << "a device was asked for while the removed one was held";
  EXPECT_EQ(g_rule.created, 2);
  EXPECT_EQ((*second)->adapter_name(), adapter);
  configure(**second, 1040, 600);
  auto presented = (*second)->draw_to_surface(clear_only);
  ASSERT_TRUE(presented) << presented.error();
  EXPECT_TRUE(presented->presented);
  EXPECT_FALSE(second_lost);
}

// A texture that finds no free slot fails and gives back none: before, it gave back slot 0, which
// the first texture still used.
TEST(D3d12Textures, WhenTheSlotsRunOutCreationFailsAndGivesNoSlotBack) {
  KOVRA_REQUIRE_VULKAN_DEVICE();
  auto core = make_core(system_loader());
  ASSERT_TRUE(core) << core.error();
  D3d12Device device(DeviceOptions{}, *core);
  ASSERT_TRUE(device.open());
  auto first = device.create_texture(4, 4);
  ASSERT_TRUE(first) << first.error();
  std::vector<std::uint32_t> taken;
  while (auto slot = (*core)->take_slot()) taken.push_back(*slot);
  EXPECT_EQ(taken.size(), Core::kTextureSlots - 1);
  auto refused = device.create_texture(4, 4);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "too many textures");
  EXPECT_EQ((*core)->take_slot(), std::nullopt) << "a slot nobody took came back";
  for (std::uint32_t slot : taken) (*core)->give_slot(slot);
}

}  // namespace
}  // namespace kovra::gpu::d3d12
