// Creating the Direct3D 12 device and its shared objects, textures and buffers.
#include "platform/gpu/d3d12/device.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/gpu/ui_pass.hpp"
#include "platform/win32/text.hpp"

namespace kovra::gpu::d3d12 {

namespace {

// As simple as the Vulkan build's GLSL: wine's shader compiler takes little more.
constexpr char kVertexShader[] = R"(
cbuffer Transform : register(b0) { float4 transform; };
struct Input { float2 pos : POSITION; float2 uv : TEXCOORD0; float4 colour : COLOR0; };
struct Output { float4 pos : SV_POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };
Output main(Input input) {
  Output output;
  output.pos = float4(input.pos * transform.xy + transform.zw, 0.0, 1.0);
  output.colour = input.colour;
  output.uv = input.uv;
  return output;
}
)";

// The GUI blends in sRGB byte values, as the vertex colours and textures are given.
constexpr char kPixelShader[] = R"(
struct Output { float4 pos : SV_POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };
SamplerState linear_sampler : register(s0);
Texture2D tex : register(t0);
float4 main(Output input) : SV_Target {
  return input.colour * tex.Sample(linear_sampler, input.uv);
}
)";

// Compiles HLSL source through the loaded api, with entry point main, for the target profile and
// returns a copy of the bytecode. On failure the compiler's own messages are used; the HRESULT's
// text is used only when no error blob came back.
Result<std::vector<std::uint8_t>> compile(const Api& api, const char* source, std::size_t size,
                                          const char* target) {
  ComPtr<ID3DBlob> code;
  ComPtr<ID3DBlob> errors;
  const HRESULT hr = api.compile(source, size, nullptr, nullptr, nullptr, "main", target,
                                 D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, code.put(), errors.put());
  // A success code without a code blob also counts as a failure.
  if (FAILED(hr) || !code) {
    std::string text = errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                            errors->GetBufferSize())
                              : win32::hresult_text(hr);
    // The message names the profile, e.g. "no renderer: the ps_5_0 shader does not compile: "
    // followed by the text.
    return Error{std::string("no renderer: the ") + target + " shader does not compile: " + text};
  }
  const auto* bytes = static_cast<const std::uint8_t*>(code->GetBufferPointer());
  return std::vector<std::uint8_t>(bytes, bytes + code->GetBufferSize());
}

}  // namespace

// D3D12 requires buffers to be row-major, with an unknown format, one mip and one sample; the
// width is the byte size.
D3D12_RESOURCE_DESC buffer_desc(std::uint64_t size) {
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Width = size;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  return desc;
}

// Layout stays zero (D3D12_TEXTURE_LAYOUT_UNKNOWN), so the driver picks the tiling; with one mip
// and one slice, subresource 0 is the whole image.
D3D12_RESOURCE_DESC texture_desc(std::uint32_t width, std::uint32_t height,
                                 D3D12_RESOURCE_FLAGS flags) {
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = width;
  desc.Height = height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Flags = flags;
  return desc;
}

// Copies between buffers and images take rows this far apart at least.
static_assert(D3D12_TEXTURE_DATA_PITCH_ALIGNMENT == 256, "padded_rgba_row pads rows to 256 bytes");

// Offset stays 0, so the image starts at the start of the buffer; the pitch must be a multiple of
// D3D12_TEXTURE_DATA_PITCH_ALIGNMENT, which update_texture gets from padded_rgba_row.
D3D12_TEXTURE_COPY_LOCATION rgba_footprint(ID3D12Resource* buffer, std::uint32_t width,
                                           std::uint32_t height, std::uint64_t pitch) {
  D3D12_TEXTURE_COPY_LOCATION location{};
  location.pResource = buffer;
  location.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  location.PlacedFootprint.Footprint.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  location.PlacedFootprint.Footprint.Width = width;
  location.PlacedFootprint.Footprint.Height = height;
  location.PlacedFootprint.Footprint.Depth = 1;
  location.PlacedFootprint.Footprint.RowPitch = static_cast<UINT>(pitch);
  return location;
}

// Takes every subresource at once, which for the single-mip, single-slice textures made here is
// the whole image; `from` must be the state the resource is really in.
D3D12_RESOURCE_BARRIER transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES from,
                                  D3D12_RESOURCE_STATES to) {
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = from;
  barrier.Transition.StateAfter = to;
  return barrier;
}

// GetModuleHandleW only looks up the ntdll that every process already has loaded; wine's ntdll
// exports wine_get_version, and the Windows one does not.
bool runs_on_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

namespace {

// wine runs Direct3D 12 through vkd3d, which by default backs every CBV/SRV/UAV heap with Vulkan
// descriptor sets sized for the driver's largest descriptor counts. Mesa's software device fills
// all of that memory: the one heap the editor needs took 6 to 25 s to make, however few
// descriptors it holds, and the first editor frame waited for it. vkd3d's own descriptor
// handling ("virtual heaps") makes it at once and draws the GUI alike, so it is asked for unless
// the user set VKD3D_CONFIG. Read when the first device is made; nothing to do on Windows.
void prefer_vkd3d_virtual_heaps() {
  // _putenv edits only this process's own environment; a VKD3D_CONFIG that is already set is left
  // alone, whatever its value.
  if (!runs_on_wine() || std::getenv("VKD3D_CONFIG") != nullptr) return;
  _putenv("VKD3D_CONFIG=virtual_heaps");
}

}  // namespace

// Loads the libraries and makes a DXGI 1.4 factory, then a feature level 11.0 device on the first
// adapter that gives one, then the shader-visible heap of kTextureSlots descriptors and the list
// of its free slots. Any failed step returns an error, and the shared_ptr frees the partly made
// core.
Result<std::shared_ptr<Core>> make_core(const LibraryLoader& loader) {
  // Comes first, so the setting is in place before any device is made.
  prefer_vkd3d_virtual_heaps();
  auto api = load_api(loader);
  if (!api) return Error{api.error()};
  auto core = std::make_shared<Core>();
  core->api = std::move(*api);
  if (FAILED(core->api.create_dxgi_factory(__uuidof(IDXGIFactory4), core->factory.put_void()))) {
    return Error{"no renderer: DXGI 1.4 is not available"};
  }
  // Hardware adapters in DXGI's order (the primary first), then the software one.
  bool created = false;
  ComPtr<IDXGIAdapter1> adapter;
  // Stops at the first adapter that yields a device, or when DXGI reports no adapter at index i; a
  // failed create_device just moves on to the next index.
  for (UINT i = 0;
       !created && core->factory->EnumAdapters1(i, adapter.put()) != DXGI_ERROR_NOT_FOUND; ++i) {
    if (SUCCEEDED(core->api.create_device(adapter.get(), D3D_FEATURE_LEVEL_11_0,
                                          __uuidof(ID3D12Device), core->device.put_void()))) {
      DXGI_ADAPTER_DESC1 desc{};
      adapter->GetDesc1(&desc);
      // The adapter's UTF-16 description, narrowed, is what adapter_name() reports.
      core->adapter_name = win32::narrow(desc.Description);
      created = true;
    }
  }
  ComPtr<IDXGIAdapter> warp;
  // WARP, the software rasteriser, is tried only when no enumerated adapter gave a device; its
  // name is set here and not read from the adapter.
  if (!created &&
      SUCCEEDED(core->factory->EnumWarpAdapter(__uuidof(IDXGIAdapter), warp.put_void())) &&
      SUCCEEDED(core->api.create_device(warp.get(), D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device),
                                        core->device.put_void()))) {
    core->adapter_name = "WARP";
    created = true;
  }
  if (!created) return Error{"no renderer: no Direct3D 12 device"};
  D3D12_DESCRIPTOR_HEAP_DESC textures{};
  textures.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
  textures.NumDescriptors = Core::kTextureSlots;
  // Shader-visible, so the pixel shader's descriptor table can point into it; every device of the
  // core writes its textures' views into this one heap.
  textures.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
  if (FAILED(core->device->CreateDescriptorHeap(&textures, __uuidof(ID3D12DescriptorHeap),
                                                core->texture_heap.put_void()))) {
    return Error{"no renderer: no texture descriptors"};
  }
  core->texture_descriptor_size =
      core->device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  // Slots go in from 4095 down to 0, so take_slot, which pops from the back, hands out 0 first,
  // then 1; a slot given back is the next one handed out.
  for (std::uint32_t slot = Core::kTextureSlots; slot > 0; --slot) {
    core->free_slots_.push_back(slot - 1);
  }
  return core;
}

bool Core::is_removed() const {
  // Either sign is enough: removed covers a removal that another device already saw or that
  // lose_device set, and GetDeviceRemovedReason returns S_OK only while the device is healthy.
  return removed.load(std::memory_order_acquire) || device->GetDeviceRemovedReason() != S_OK;
}

std::optional<std::uint32_t> Core::take_slot() {
  std::lock_guard guard(lock_);
  // Empty once all kTextureSlots are in use; create_texture then fails with "too many textures".
  if (free_slots_.empty()) return std::nullopt;
  const std::uint32_t slot = free_slots_.back();
  free_slots_.pop_back();
  return slot;
}

// Each slot must come back once; destroy_texture resets the texture's slot to kNoSlot as it gives
// the slot back, so a repeated call gives nothing.
void Core::give_slot(std::uint32_t slot) {
  std::lock_guard guard(lock_);
  free_slots_.push_back(slot);
}

// Returns the kept core while it is healthy. A removed core is dropped from kept_ and watched only
// through removed_: while any device still owns it, the call fails with a try-again message, and
// once it is gone a new core is made and kept. A failed make_core keeps nothing, so the next call
// tries afresh.
Result<std::shared_ptr<Core>> CoreCache::get() {
  std::lock_guard guard(lock_);
  if (kept_ && !kept_->is_removed()) return kept_;
  // The exchanged shared_ptr dies at the end of this statement, so the cache's own reference is
  // gone before expired() is asked.
  if (kept_) removed_ = std::exchange(kept_, nullptr);
  if (!removed_.expired()) {
    return Error{"no renderer: the lost GPU device is still in use; it is replaced once released"};
  }
  auto core = make_core(loader_);
  if (!core) return core;
  kept_ = *core;
  return kept_;
}

// Only sets the flag; devices notice it through is_removed, and get() replaces the core once they
// have let it go.
void CoreCache::lose_device() {
  std::lock_guard guard(lock_);
  if (kept_) kept_->removed.store(true, std::memory_order_release);
}

// Never destroyed: a device may be in use until the very end of the process.
CoreCache& process_cores() {
  // A function-local static, made once even when it is first called from several threads at the
  // same time.
  static auto* cores = new CoreCache(system_loader());
  return *cores;
}

namespace {

// When open fails, the unique_ptr destroys the partly opened device on return, so its destructor
// must cope with any object that is still missing.
Result<std::unique_ptr<Device>> open_on(DeviceOptions options, std::shared_ptr<Core> core) {
  auto device = std::make_unique<D3d12Device>(std::move(options), std::move(core));
  if (auto status = device->open(); !status) return Error{status.error()};
  return std::unique_ptr<Device>(std::move(device));
}

}  // namespace

// Makes a core of its own on each call, not shared with process_cores; the core lives as long as
// the device opened on it.
Result<std::unique_ptr<Device>> open_device_with(DeviceOptions options,
                                                 const LibraryLoader& loader) {
  auto core = make_core(loader);
  if (!core) return Error{core.error()};
  return open_on(std::move(options), std::move(*core));
}

// Fails with get's message while a removed core is still held by other devices.
Result<std::unique_ptr<Device>> open_device_with(DeviceOptions options, CoreCache& cores) {
  auto core = cores.get();
  if (!core) return Error{core.error()};
  return open_on(std::move(options), std::move(*core));
}

D3d12Texture::~D3d12Texture() {
  // device_ is a raw pointer, so the device must outlive every texture it made.
  device_->destroy_texture(*this);
}

// The GPU is drained first so that nothing still uses the swap buffers; the buffers are released
// before the swap chain, and both handles are closed last.
D3d12Device::~D3d12Device() {
  // A lost device's work may never finish: nothing more is waited for.
  if (queue_ && fence_ && !lost_) (void)wait_idle();
  release_swap_buffers();
  swap_chain_.reset();
  if (frame_latency_ != nullptr) CloseHandle(frame_latency_);
  if (fence_event_ != nullptr) CloseHandle(fence_event_);
}

// Turns an HRESULT into a Status whose text is `what: system text`. Removal, reset and hang make
// this device lost and call on_device_lost, if it is set, only the first time, with the driver's
// removal reason appended. Any other failure goes to on_uncaptured_error instead.
Status D3d12Device::check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return {};
  std::string message = std::string(what) + ": " + win32::hresult_text(hr);
  if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET ||
      hr == DXGI_ERROR_DEVICE_HUNG) {
    // A hang, which wait_idle also reports for a fence timeout, marks only this device; removal or
    // reset marks the whole core, so the core's other devices fail in usable().
    if (hr != DXGI_ERROR_DEVICE_HUNG) core_->removed.store(true, std::memory_order_release);
    if (!lost_) {
      lost_ = true;
      if (device_) {
        // e.g. "signal: <system text> (<removal reason text>)".
        message += " (" + win32::hresult_text(device_->GetDeviceRemovedReason()) + ")";
      }
      if (options_.on_device_lost) options_.on_device_lost(DeviceLoss{"Unknown", message});
    }
  } else if (options_.on_uncaptured_error) {
    options_.on_uncaptured_error(message);
  }
  return Error{message};
}

Status D3d12Device::usable() {
  if (lost_) return Error{"device lost"};
  // A removal seen elsewhere goes through check, which sets lost_ and reports it, so later calls
  // stop at the line above.
  if (core_->is_removed()) return check(DXGI_ERROR_DEVICE_REMOVED, "device removed");
  return {};
}

// The window, when one is given, must exist now. Both shaders are compiled (sizeof less the
// literal's terminating NUL), then the objects every frame uses are made; no swap chain is made
// here.
Status D3d12Device::open() {
  if (options_.window) {
    window_ = reinterpret_cast<HWND>(options_.window->window);
    if (window_ == nullptr || IsWindow(window_) == FALSE) return Error{"no surface (no window)"};
  }
  auto vs = compile(core_->api, kVertexShader, sizeof(kVertexShader) - 1, "vs_5_0");
  if (!vs) return Error{vs.error()};
  auto ps = compile(core_->api, kPixelShader, sizeof(kPixelShader) - 1, "ps_5_0");
  if (!ps) return Error{ps.error()};
  vertex_shader_ = std::move(*vs);
  pixel_shader_ = std::move(*ps);
  return create_shared_objects();
}

Status D3d12Device::create_shared_objects() {
  if (auto s = create_command_objects(); !s) return s;
  if (auto s = create_root_signature(); !s) return s;
  return create_target_heap();
}

// The queue, one allocator and one list recording into it, and the fence with its event.
Status D3d12Device::create_command_objects() {
  D3D12_COMMAND_QUEUE_DESC queue{};
  queue.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  if (auto s = check(
          device_->CreateCommandQueue(&queue, __uuidof(ID3D12CommandQueue), queue_.put_void()),
          "no renderer: command queue");
      !s) {
    return s;
  }
  if (auto s = check(
          device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                          __uuidof(ID3D12CommandAllocator), allocator_.put_void()),
          "no renderer: command allocator");
      !s) {
    return s;
  }
  if (auto s = check(
          device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator_.get(), nullptr,
                                     __uuidof(ID3D12GraphicsCommandList), list_.put_void()),
          "no renderer: command list");
      !s) {
    return s;
  }
  // A command list is created open for recording; closing it now lets begin_commands Reset it the
  // same way on every use, because Reset needs a closed list.
  list_->Close();
  if (auto s = check(
          device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), fence_.put_void()),
          "no renderer: fence");
      !s) {
    return s;
  }
  // Auto-reset and unsignalled: wait_idle arms it with SetEventOnCompletion, and it resets itself
  // when a wait returns.
  fence_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (fence_event_ == nullptr) return Error{"no renderer: no event for the fence"};
  return {};
}

Status D3d12Device::create_root_signature() {
  // Transform (4 floats) for the vertices, the texture for the pixels, a linear clamped sampler.
  D3D12_DESCRIPTOR_RANGE range{};
  range.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
  range.NumDescriptors = 1;
  range.OffsetInDescriptorsFromTableStart = D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND;
  // Every register number and space stays 0 from the zero-initialised structs, which matches b0,
  // t0 and s0 in the shaders.
  D3D12_ROOT_PARAMETER params[2]{};
  params[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  // The shader computes pos * xy + zw: with xy = (2/800, -2/600) and zw = (-1, 1), pixel (400,
  // 300) lands on (0, 0), the middle of the target.
  params[0].Constants.Num32BitValues = 4;
  params[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_VERTEX;
  params[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  params[1].DescriptorTable.NumDescriptorRanges = 1;
  params[1].DescriptorTable.pDescriptorRanges = &range;
  params[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  D3D12_STATIC_SAMPLER_DESC sampler{};
  sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  sampler.ComparisonFunc = D3D12_COMPARISON_FUNC_ALWAYS;
  sampler.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
  sampler.MaxLOD = D3D12_FLOAT32_MAX;
  sampler.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  D3D12_ROOT_SIGNATURE_DESC root{};
  root.NumParameters = 2;
  root.pParameters = params;
  root.NumStaticSamplers = 1;
  root.pStaticSamplers = &sampler;
  // Needed because the vertices come through the input assembler, with POSITION, TEXCOORD0 and
  // COLOR0 read through an input layout.
  root.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
  ComPtr<ID3DBlob> blob;
  ComPtr<ID3DBlob> errors;
  if (auto s = check(core_->api.serialize_root_signature(&root, D3D_ROOT_SIGNATURE_VERSION_1,
                                                         blob.put(), errors.put()),
                     "no renderer: root signature");
      !s) {
    return s;
  }
  if (auto s = check(
          device_->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                       __uuidof(ID3D12RootSignature), root_signature_.put_void()),
          "no renderer: root signature");
      !s) {
    return s;
  }
  return {};
}

// Render-target descriptors: one per swap buffer and one for the offscreen target.
Status D3d12Device::create_target_heap() {
  D3D12_DESCRIPTOR_HEAP_DESC targets{};
  targets.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
  // Four descriptors: 0 to 2 for the swap buffers and 3 for the offscreen target. The heap is left
  // non-shader-visible, as render-target heaps must be.
  targets.NumDescriptors = kSwapBuffers + 1;
  if (auto s = check(device_->CreateDescriptorHeap(&targets, __uuidof(ID3D12DescriptorHeap),
                                                   target_heap_.put_void()),
                     "no renderer: target descriptors");
      !s) {
    return s;
  }
  // The size depends on the hardware; descriptor i lies at the heap start plus i times this size.
  target_descriptor_size_ =
      device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  return {};
}

// Signals the next fence value on the queue and blocks until the fence reaches it, so everything
// submitted before has finished. E.g. with fence_value_ at 4, the queue sets the fence to 5 after
// its work; if the fence already reads 5 there is no wait, and otherwise the wait lasts at most
// fence_timeout_.
Status D3d12Device::wait_idle() {
  const std::uint64_t value = ++fence_value_;
  if (auto s = check(queue_->Signal(fence_.get(), value), "signal"); !s) return s;
  if (fence_->GetCompletedValue() < value) {
    if (auto s = check(fence_->SetEventOnCompletion(value, fence_event_), "fence event"); !s) {
      return s;
    }
    const DWORD waited =
        WaitForSingleObject(fence_event_, static_cast<DWORD>(fence_timeout_.count()));
    // A wait that timed out or failed still counts as done if the fence has reached the value in
    // the meantime; only a fence that is still behind is taken for a hang.
    if (waited != WAIT_OBJECT_0 && fence_->GetCompletedValue() < value) {
      // A GPU that does not finish is as good as lost: the renderer is rebuilt, and nothing
      // waits on this device again.
      return check(DXGI_ERROR_DEVICE_HUNG, "the GPU did not finish its work in time");
    }
  }
  return {};
}

Status D3d12Device::begin_commands() {
  // Everything earlier has finished (wait_idle after each submission): the allocator is free.
  if (auto s = check(allocator_->Reset(), "command allocator"); !s) return s;
  return check(list_->Reset(allocator_.get(), nullptr), "command list");
}

// Returns without waiting; because the one allocator is reused, callers run wait_idle before the
// next begin_commands.
Status D3d12Device::submit_commands() {
  if (auto s = check(list_->Close(), "command list"); !s) return s;
  ID3D12CommandList* lists[] = {list_.get()};
  queue_->ExecuteCommandLists(1, lists);
  return {};
}

// An upload-heap buffer, which D3D12 requires to be in GENERIC_READ, mapped once for its whole
// life; the empty read range says the CPU reads none of it.
Result<HostBuffer> D3d12Device::create_host_buffer(std::uint64_t size) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_UPLOAD;
  const D3D12_RESOURCE_DESC desc = buffer_desc(size);
  HostBuffer buffer;
  if (auto s = check(device_->CreateCommittedResource(
                         &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ,
                         nullptr, __uuidof(ID3D12Resource), buffer.resource.put_void()),
                     "upload buffer");
      !s) {
    return Error{s.error()};
  }
  D3D12_RANGE nothing_read{0, 0};
  if (auto s = check(buffer.resource->Map(0, &nothing_read, &buffer.mapped), "map"); !s) {
    return Error{s.error()};
  }
  buffer.size = size;
  return buffer;
}

Status D3d12Device::ensure_host_buffer(HostBuffer& buffer, std::uint64_t size) {
  // The buffer only ever grows, and the old contents are not carried into a new one.
  if (buffer.resource && buffer.size >= size) return {};
  // Grown in steps so that a GUI whose meshes grow a little each frame does not reallocate often.
  auto grown = create_host_buffer(std::max<std::uint64_t>(size + size / 2, 64 * 1024));
  if (!grown) return Error{grown.error()};
  buffer = std::move(*grown);
  return {};
}

// Takes a descriptor slot from the shared core, makes a default-heap texture already in the
// pixel-shader state that update_texture expects, and writes its shader resource view into that
// slot.
Result<std::unique_ptr<Texture>> D3d12Device::create_texture(std::uint32_t width,
                                                             std::uint32_t height) {
  if (auto s = usable(); !s) return Error{s.error()};
  if (auto fits = size_within_limits("texture", width, height, max_texture_dimension()); !fits) {
    return Error{fits.error()};
  }
  const auto slot = core_->take_slot();
  if (!slot) return Error{"too many textures"};
  auto texture = std::make_unique<D3d12Texture>(*this, width, height);
  texture->slot = *slot;  // given back when the texture goes, also if it fails below
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  const D3D12_RESOURCE_DESC desc = texture_desc(width, height);
  if (auto s =
          check(device_->CreateCommittedResource(
                    &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                    nullptr, __uuidof(ID3D12Resource), texture->resource.put_void()),
                "texture");
      !s) {
    return Error{s.error()};
  }
  D3D12_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  view.Texture2D.MipLevels = 1;
  D3D12_CPU_DESCRIPTOR_HANDLE handle = core_->texture_heap->GetCPUDescriptorHandleForHeapStart();
  // The descriptor address is the heap start + slot × increment, e.g. slot 3 with a 32-byte
  // increment is 96 bytes in.
  handle.ptr += std::size_t{texture->slot} * core_->texture_descriptor_size;
  device_->CreateShaderResourceView(texture->resource.get(), &view, handle);
  return std::unique_ptr<Texture>(std::move(texture));
}

// Copies a width × height block of tightly packed RGBA8 rows into the texture at (x, y). The rows
// are laid out at the padded pitch in a fresh staging buffer, one GPU copy runs between two state
// transitions, and the call waits for it to finish.
Status D3d12Device::update_texture(Texture& base, std::uint32_t x, std::uint32_t y,
                                   std::uint32_t width, std::uint32_t height,
                                   std::span<const std::uint8_t> rgba) {
  // Checked before the empty case, so a lost device fails even for an empty update.
  if (auto s = usable(); !s) return s;
  auto& texture = static_cast<D3d12Texture&>(base);
  if (width == 0 || height == 0) return {};
  // Done in 64 bits so that the sums cannot wrap: x = 4294967295 with width 2 would pass a 32-bit
  // check. Extra bytes in rgba are ignored.
  if (std::uint64_t{x} + width > texture.width_ || std::uint64_t{y} + height > texture.height_ ||
      rgba.size() < std::uint64_t{width} * height * 4) {
    return Error{"texture update outside the texture"};
  }
  const std::uint64_t row = std::uint64_t{width} * 4;
  // e.g. width 100 gives rows of 400 bytes placed 512 apart; with height 10 the staging buffer
  // takes 5120 bytes.
  const std::uint64_t pitch = padded_rgba_row(width);
  auto staging = create_host_buffer(pitch * height);
  if (!staging) return Error{staging.error()};
  auto* out = static_cast<std::uint8_t*>(staging->mapped);
  for (std::uint32_t r = 0; r < height; ++r) {
    std::memcpy(out + r * pitch, rgba.data() + r * row, row);
  }
  // The texture may be in use by a frame still on the GPU.
  if (auto s = wait_idle(); !s) return s;
  if (auto s = begin_commands(); !s) return s;
  // Textures are made in PIXEL_SHADER_RESOURCE and kept in it between uses; the copy needs
  // COPY_DEST, and the state is put back afterwards.
  D3D12_RESOURCE_BARRIER to_copy =
      transition(texture.resource.get(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                 D3D12_RESOURCE_STATE_COPY_DEST);
  list_->ResourceBarrier(1, &to_copy);
  const D3D12_TEXTURE_COPY_LOCATION src =
      rgba_footprint(staging->resource.get(), width, height, pitch);
  D3D12_TEXTURE_COPY_LOCATION dst{};
  dst.pResource = texture.resource.get();
  dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  // Subresource 0 is the only mip; the null box copies the whole footprint to (x, y).
  list_->CopyTextureRegion(&dst, x, y, 0, &src, nullptr);
  D3D12_RESOURCE_BARRIER to_read =
      transition(texture.resource.get(), D3D12_RESOURCE_STATE_COPY_DEST,
                 D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  list_->ResourceBarrier(1, &to_read);
  if (auto s = submit_commands(); !s) return s;
  // The staging buffer is freed on return, so the GPU must be done reading it.
  return wait_idle();
}

// Called by the texture's destructor, also for a texture whose creation failed part-way; the wait
// is skipped once the device is lost.
void D3d12Device::destroy_texture(D3d12Texture& texture) {
  // A submitted frame may still sample it.
  if (texture.resource && !lost_) (void)wait_idle();
  texture.resource.reset();
  if (texture.slot != D3d12Texture::kNoSlot) {
    core_->give_slot(std::exchange(texture.slot, D3d12Texture::kNoSlot));
  }
}

}  // namespace kovra::gpu::d3d12

namespace kovra::gpu {

Result<std::unique_ptr<Device>> open_device(DeviceOptions options) {
  // Every device opened this way shares the process's one cached core.
  return d3d12::open_device_with(std::move(options), d3d12::process_cores());
}

// The Windows build has no Vulkan layer.
bool vulkan_loader_available() {
  return false;
}

}  // namespace kovra::gpu
