// The GPU layer over Direct3D 12 and DXGI (the Windows build): one direct queue, one command list
// reused frame after frame, a flip-model swap chain for the window, textures sampled through one
// shader-visible descriptor heap.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/gpu/d3d12/loader.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/win32/com.hpp"

namespace kovra::gpu::d3d12 {

using win32::ComPtr;

class D3d12Device;

// What every device of the process shares: the Direct3D 12 device itself and the shader-visible
// heap of texture descriptors. Making that heap is slow on a software Vulkan device under wine
// (seconds), and Direct3D 12 hands out one device per adapter anyway, so the program makes them
// once and keeps them while it runs (a lost device is replaced by a new one).
struct Core {
  static constexpr std::uint32_t kTextureSlots = 4096;

  Api api;
  ComPtr<IDXGIFactory4> factory;
  ComPtr<ID3D12Device> device;
  ComPtr<ID3D12DescriptorHeap> texture_heap;
  std::uint32_t texture_descriptor_size = 0;
  std::string adapter_name;
  // Set when any device of the core saw it removed (or a test said it was).
  std::atomic<bool> removed{false};

  // The device was removed: every device of the core is lost and must be replaced.
  bool is_removed() const;
  std::optional<std::uint32_t> take_slot();
  void give_slot(std::uint32_t slot);

 private:
  std::mutex lock_;
  std::vector<std::uint32_t> free_slots_;  // guarded by lock_
  friend Result<std::shared_ptr<Core>> make_core(const LibraryLoader& loader);
};

// The program runs on wine (its ntdll says so).
bool runs_on_wine();

// A new core from the libraries `loader` finds.
Result<std::shared_ptr<Core>> make_core(const LibraryLoader& loader);

// The core the devices of a process share, made on first use and kept. A removed core is let go
// and replaced, but only once nothing holds it any more: Direct3D 12 makes no second device on
// an adapter whose removed device is still referenced, and the adapter search would fall through
// to the software one. Until then a device cannot be had and the caller tries again later.
class CoreCache {
 public:
  explicit CoreCache(const LibraryLoader& loader) : loader_(loader) {}
  Result<std::shared_ptr<Core>> get();
  // As a driver reset does: the kept core is removed, and every device of it reports itself
  // lost on its next call. For tests of the recovery.
  void lose_device();

 private:
  const LibraryLoader& loader_;
  std::mutex lock_;
  std::shared_ptr<Core> kept_;   // guarded by lock_
  std::weak_ptr<Core> removed_;  // guarded by lock_
};

// The cache of the system's libraries that open_device uses.
CoreCache& process_cores();

class D3d12Texture final : public Texture {
 public:
  D3d12Texture(D3d12Device& device, std::uint32_t width, std::uint32_t height)
      : device_(&device), width_(width), height_(height) {}
  ~D3d12Texture() override;
  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }

  D3d12Device* device_;
  std::uint32_t width_, height_;
  ComPtr<ID3D12Resource> resource;
  static constexpr std::uint32_t kNoSlot = UINT32_MAX;
  std::uint32_t slot = kNoSlot;  // its place in the device's shader-visible heap
};

// A buffer in CPU-visible memory, mapped for its whole life.
struct HostBuffer {
  ComPtr<ID3D12Resource> resource;
  void* mapped = nullptr;
  std::uint64_t size = 0;
};

D3D12_RESOURCE_DESC buffer_desc(std::uint64_t size);
// An RGBA8 (not sRGB) image of width x height pixels.
D3D12_RESOURCE_DESC texture_desc(std::uint32_t width, std::uint32_t height,
                                 D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE);
D3D12_RESOURCE_BARRIER transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES from,
                                  D3D12_RESOURCE_STATES to);
// The buffer side of such a copy: width x height RGBA8 pixels, rows `pitch` bytes apart.
D3D12_TEXTURE_COPY_LOCATION rgba_footprint(ID3D12Resource* buffer, std::uint32_t width,
                                           std::uint32_t height, std::uint64_t pitch);

// What a failed CreateSwapChainForHwnd means for the renderer.
enum class SwapChainFailure : std::uint8_t {
  None,
  // The window already has a flip-model swap chain (its previous renderer's): try again later.
  WindowTaken,
  DeviceLost,
  // No swap chain for this window at all: frames are copied in through GDI instead.
  Unsupported,
};
SwapChainFailure swap_chain_failure(HRESULT made);

// Formats the swap chain offers, in order of preference: flip-model swap chains take only
// non-sRGB 8-bit formats here (sRGB is a view format, which the GUI does not want).
std::vector<SurfaceFormat> swap_chain_formats();

class D3d12Device final : public Device {
 public:
  D3d12Device(DeviceOptions options, std::shared_ptr<Core> core)
      : options_(std::move(options)), core_(std::move(core)), device_(core_->device.get()) {}
  ~D3d12Device() override;

  Status open();

  std::uint32_t max_texture_dimension() const override {
    return D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION;
  }
  std::string adapter_name() const override { return core_->adapter_name; }
  bool lost() const override { return lost_; }

  Result<std::unique_ptr<Texture>> create_texture(std::uint32_t width,
                                                  std::uint32_t height) override;
  Status update_texture(Texture& texture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height, std::span<const std::uint8_t> rgba) override;
  std::vector<SurfaceFormat> surface_formats() const override;
  Status configure_surface(const SurfaceFormat& format, std::uint32_t width,
                           std::uint32_t height) override;
  Result<PresentResult> draw_to_surface(const UiPass& pass) override;
  Result<std::vector<std::uint8_t>> draw_offscreen(const UiPass& pass, std::uint32_t width,
                                                   std::uint32_t height) override;

  void destroy_texture(D3d12Texture& texture);

  // How the frames reach the window: through the swap chain, or, where no swap chain can be made
  // for the window (a child window under wine), drawn offscreen and copied in through GDI.
  // None before the first frame that reached it.
  enum class PresentPath : std::uint8_t { None, SwapChain, GdiCopy };
  PresentPath present_path() const { return present_path_; }
  // The size of the swap chain's buffers as the chain itself reports it; none without a chain.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> swap_chain_extent() const;
  // How long a wait for the GPU may last before the device counts as lost.
  void set_fence_timeout(std::chrono::milliseconds timeout) { fence_timeout_ = timeout; }
  // The queue the frames are submitted to (tests stall it).
  ID3D12CommandQueue* queue() const { return queue_.get(); }

 private:
  static constexpr std::uint32_t kSwapBuffers = 3;
  // A GPU that has not finished a frame's work by then is taken for hung.
  static constexpr std::chrono::milliseconds kFenceTimeout{5000};
  Status check(HRESULT hr, const char* what);
  // Fails once the device is lost, and notices a removal by the driver or another device of
  // the core (reported as a loss, once).
  Status usable();
  // What every frame uses: command objects, the root signature and the target descriptors.
  Status create_shared_objects();
  Status create_command_objects();
  Status create_root_signature();
  Status create_target_heap();
  Result<ID3D12PipelineState*> pipeline(DXGI_FORMAT format);
  Result<HostBuffer> create_host_buffer(std::uint64_t size);
  Status ensure_host_buffer(HostBuffer& buffer, std::uint64_t size);
  Status upload_geometry(const UiPass& pass);
  // Waits until the queue has finished everything submitted so far.
  Status wait_idle();
  Status begin_commands();
  Status submit_commands();
  void record_pass(const UiPass& pass, ID3D12PipelineState* state,
                   D3D12_CPU_DESCRIPTOR_HANDLE target, std::uint32_t width, std::uint32_t height);
  void release_swap_buffers();
  Status acquire_swap_buffers();
  Status build_swap_chain();
  Result<PresentResult> present_through_gdi(const UiPass& pass);
  Status ensure_offscreen_target(std::uint32_t width, std::uint32_t height,
                                 const float (&clear_colour)[4]);

  DeviceOptions options_;
  std::shared_ptr<Core> core_;
  ID3D12Device* device_;  // the core's
  ComPtr<ID3D12CommandQueue> queue_;
  ComPtr<ID3D12CommandAllocator> allocator_;
  ComPtr<ID3D12GraphicsCommandList> list_;
  ComPtr<ID3D12Fence> fence_;
  HANDLE fence_event_ = nullptr;
  std::uint64_t fence_value_ = 0;
  ComPtr<ID3D12RootSignature> root_signature_;
  std::vector<std::uint8_t> vertex_shader_, pixel_shader_;
  std::map<DXGI_FORMAT, ComPtr<ID3D12PipelineState>> pipelines_;
  ComPtr<ID3D12DescriptorHeap> target_heap_;  // swap buffers, then the offscreen target
  std::uint32_t target_descriptor_size_ = 0;
  HostBuffer vertices_, indices_;
  struct OffscreenTarget {
    ComPtr<ID3D12Resource> image;  // a render target between images
    ComPtr<ID3D12Resource> readback;
    std::uint32_t width = 0, height = 0;
  };
  OffscreenTarget offscreen_;
  std::chrono::milliseconds fence_timeout_ = kFenceTimeout;
  bool lost_ = false;

  // Window presentation.
  HWND window_ = nullptr;
  ComPtr<IDXGISwapChain3> swap_chain_;
  HANDLE frame_latency_ = nullptr;
  std::array<ComPtr<ID3D12Resource>, kSwapBuffers> swap_buffers_;
  DXGI_FORMAT swap_format_ = DXGI_FORMAT_UNKNOWN;
  std::uint32_t wanted_width_ = 0, wanted_height_ = 0;
  std::uint32_t swap_width_ = 0, swap_height_ = 0;
  bool surface_configured_ = false;
  bool gdi_present_ = false;  // no swap chain for this window: frames go in through GDI
  PresentPath present_path_ = PresentPath::None;
};

// Opens a device on a core of its own from the libraries `loader` finds (tests hand in one that
// lacks a library).
Result<std::unique_ptr<Device>> open_device_with(DeviceOptions options,
                                                 const LibraryLoader& loader);
// Opens a device on the core `cores` keeps.
Result<std::unique_ptr<Device>> open_device_with(DeviceOptions options, CoreCache& cores);

}  // namespace kovra::gpu::d3d12
