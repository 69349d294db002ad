// Drawing GUI passes with Direct3D 12: pipelines, the window's swap chain and offscreen images.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/gpu/d3d12/device.hpp"
#include "platform/gpu/ui_pass.hpp"
#include "platform/process/log.hpp"

namespace kovra::gpu::d3d12 {

namespace {

// The waitable swap chain keeps at most two frames queued; its flags must be repeated on resize.
constexpr UINT kSwapChainFlags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;

}  // namespace

// Sorts the HRESULT from swap-chain creation into the cases that build_swap_chain handles
// differently. Access denied, under either code, means the window already holds a chain. Removed,
// reset or hung means the device is lost. Any other failure is taken to mean that the window
// cannot have a chain, which leads to the GDI path.
SwapChainFailure swap_chain_failure(HRESULT made) {
  if (SUCCEEDED(made)) return SwapChainFailure::None;
  if (made == E_ACCESSDENIED || made == DXGI_ERROR_ACCESS_DENIED) {
    return SwapChainFailure::WindowTaken;
  }
  if (made == DXGI_ERROR_DEVICE_REMOVED || made == DXGI_ERROR_DEVICE_RESET ||
      made == DXGI_ERROR_DEVICE_HUNG) {
    return SwapChainFailure::DeviceLost;
  }
  return SwapChainFailure::Unsupported;
}

// Reads the size from the chain itself rather than from swap_width_ and swap_height_. Returns none
// when there is no chain yet or GetDesc1 fails.
std::optional<std::pair<std::uint32_t, std::uint32_t>> D3d12Device::swap_chain_extent() const {
  DXGI_SWAP_CHAIN_DESC1 desc{};
  if (!swap_chain_ || FAILED(swap_chain_->GetDesc1(&desc))) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(desc.Width), static_cast<std::uint32_t>(desc.Height)};
}

// Lists two 8-bit unorm formats, blue-first and then red-first, both with colour space 0 and
// neither sRGB. configure_surface accepts only these.
std::vector<SurfaceFormat> swap_chain_formats() {
  return {{DXGI_FORMAT_B8G8R8A8_UNORM, 0, false}, {DXGI_FORMAT_R8G8B8A8_UNORM, 0, false}};
}

// The render-target format is part of a pipeline state, so one pipeline is made lazily for each
// format and cached. The swap chain's format and the offscreen RGBA8 format can each have one. The
// returned raw pointer stays valid for as long as pipelines_ owns the state.
Result<ID3D12PipelineState*> D3d12Device::pipeline(DXGI_FORMAT format) {
  if (auto found = pipelines_.find(format); found != pipelines_.end()) return found->second.get();
  // The offsets follow UiVertex: two floats at x, two at u, and the packed colour read as four
  // unorm bytes. All three come from slot 0, whose 20-byte stride is set in record_pass.
  D3D12_INPUT_ELEMENT_DESC inputs[3] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(UiVertex, x),
       D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, offsetof(UiVertex, u),
       D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, offsetof(UiVertex, rgba),
       D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
  };
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
  desc.pRootSignature = root_signature_.get();
  desc.VS = {vertex_shader_.data(), vertex_shader_.size()};
  desc.PS = {pixel_shader_.data(), pixel_shader_.size()};
  // Straight-alpha "over" blending as the GUI library expects; alpha accumulates likewise.
  D3D12_RENDER_TARGET_BLEND_DESC& blend = desc.BlendState.RenderTarget[0];
  blend.BlendEnable = TRUE;
  blend.SrcBlend = D3D12_BLEND_SRC_ALPHA;
  blend.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
  blend.BlendOp = D3D12_BLEND_OP_ADD;
  // With alpha weighted by one, an opaque target stays opaque. For example, a source alpha of 0.5
  // over a destination alpha of 1.0 gives 0.5 + 1.0 × 0.5 = 1.0.
  blend.SrcBlendAlpha = D3D12_BLEND_ONE;
  blend.DestBlendAlpha = D3D12_BLEND_INV_SRC_ALPHA;
  blend.BlendOpAlpha = D3D12_BLEND_OP_ADD;
  blend.LogicOp = D3D12_LOGIC_OP_NOOP;
  blend.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  desc.SampleMask = UINT_MAX;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  // Without culling, triangles are drawn whichever way they wind.
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  desc.RasterizerState.DepthClipEnable = TRUE;
  // No depth-stencil view is bound in record_pass, so draw order alone decides what ends up on
  // top.
  desc.DepthStencilState.DepthEnable = FALSE;
  desc.DepthStencilState.StencilEnable = FALSE;
  desc.InputLayout = {inputs, 3};
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  desc.RTVFormats[0] = format;
  desc.SampleDesc.Count = 1;
  ComPtr<ID3D12PipelineState> state;
  if (auto s = check(device_->CreateGraphicsPipelineState(&desc, __uuidof(ID3D12PipelineState),
                                                          state.put_void()),
                     "pipeline");
      !s) {
    return Error{s.error()};
  }
  ID3D12PipelineState* raw = state.get();
  // The state is cached only after creation succeeded, so a failed creation leaves no entry and
  // the next call tries again.
  pipelines_[format] = std::move(state);
  return raw;
}

// Copies the pass's vertices and indices into the mapped host buffers that record_pass points the
// input assembler at. Both callers run wait_idle first, because the previous frame's GPU work may
// still be reading these same buffers. A pass with no vertices or no indices copies nothing.
Status D3d12Device::upload_geometry(const UiPass& pass) {
  const std::uint64_t vertex_bytes = pass.vertices.size_bytes();
  const std::uint64_t index_bytes = pass.indices.size_bytes();
  if (vertex_bytes == 0 || index_bytes == 0) return {};
  // Both buffers are made large enough before either copy, so a failure returns before anything is
  // written.
  if (auto s = ensure_host_buffer(vertices_, vertex_bytes); !s) return s;
  if (auto s = ensure_host_buffer(indices_, index_bytes); !s) return s;
  std::memcpy(vertices_.mapped, pass.vertices.data(), vertex_bytes);
  std::memcpy(indices_.mapped, pass.indices.data(), index_bytes);
  return {};
}

// Records, into list_ between the caller's begin_commands and submit_commands, a clear of the
// target and then every draw of the pass. The clear comes before the draws_anything check, so even
// a pass with nothing to draw leaves the clear colour.
void D3d12Device::record_pass(const UiPass& pass, ID3D12PipelineState* state,
                              D3D12_CPU_DESCRIPTOR_HANDLE target, std::uint32_t width,
                              std::uint32_t height) {
  list_->OMSetRenderTargets(1, &target, FALSE, nullptr);
  list_->ClearRenderTargetView(target, pass.clear, 0, nullptr);
  if (!draws_anything(pass)) return;
  // The texture heap must be bound before the root descriptor tables set below can point into it.
  ID3D12DescriptorHeap* heaps[] = {core_->texture_heap.get()};
  list_->SetDescriptorHeaps(1, heaps);
  list_->SetPipelineState(state);
  list_->SetGraphicsRootSignature(root_signature_.get());
  list_->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  // Both views cover only this pass's bytes. The index format is 16-bit, matching UiPass::indices.
  D3D12_VERTEX_BUFFER_VIEW vbv{vertices_.resource->GetGPUVirtualAddress(),
                               static_cast<UINT>(pass.vertices.size_bytes()), sizeof(UiVertex)};
  list_->IASetVertexBuffers(0, 1, &vbv);
  D3D12_INDEX_BUFFER_VIEW ibv{indices_.resource->GetGPUVirtualAddress(),
                              static_cast<UINT>(pass.indices.size_bytes()), DXGI_FORMAT_R16_UINT};
  list_->IASetIndexBuffer(&ibv);
  D3D12_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height),
                          0.0f, 1.0f};
  list_->RSSetViewports(1, &viewport);
  // Root parameter 0 takes the four 32-bit constants that map point positions to clip space.
  // ClipY::Up is used because Direct3D clip space has y pointing up.
  const std::array<float, 4> transform = clip_transform(pass, width, height, ClipY::Up);
  list_->SetGraphicsRoot32BitConstants(0, 4, transform.data(), 0);
  const D3D12_GPU_DESCRIPTOR_HANDLE first =
      core_->texture_heap->GetGPUDescriptorHandleForHeapStart();
  // Every frame is drawn whole: the flip-model swap chain keeps no earlier image to build on.
  record_draws(
      pass, whole_target(width, height),
      [&](const Texture& texture) {
        // Each texture's descriptor sits at its slot within the heap. For example, slot 3 with a
        // descriptor size of 32 bytes gives heap start + 96.
        D3D12_GPU_DESCRIPTOR_HANDLE handle = first;
        handle.ptr += std::uint64_t{static_cast<const D3d12Texture&>(texture).slot} *
                      core_->texture_descriptor_size;
        list_->SetGraphicsRootDescriptorTable(1, handle);
      },
      [&](const UiDraw& draw, const PixelRect& scissor) {
        // Converts x, y, width and height into Direct3D's left, top, right and bottom. For
        // example, x 10 with width 50 gives left 10 and right 60.
        const D3D12_RECT rect{static_cast<LONG>(scissor.x), static_cast<LONG>(scissor.y),
                              static_cast<LONG>(scissor.x + scissor.width),
                              static_cast<LONG>(scissor.y + scissor.height)};
        list_->RSSetScissorRects(1, &rect);
        // vertex_offset is the base vertex added to every index of the draw. One instance is
        // drawn.
        list_->DrawIndexedInstanced(draw.index_count, 1, draw.first_index, draw.vertex_offset, 0);
      });
}

// Returns an empty list on an offscreen-only device. Otherwise the fixed list is returned, whether
// or not a chain has been built yet.
std::vector<SurfaceFormat> D3d12Device::surface_formats() const {
  if (window_ == nullptr) return {};
  return swap_chain_formats();
}

// Drops the references to the back buffers. ResizeBuffers fails while any reference is still held,
// and a replaced chain's buffers must go with it.
void D3d12Device::release_swap_buffers() {
  for (auto& buffer : swap_buffers_) buffer.reset();
}

// Fetches each back buffer and writes its render-target view into consecutive slots at the start
// of target_heap_, slot i for buffer i. Slot kSwapBuffers is left for the offscreen image. On
// failure, the buffers fetched before it stay held.
Status D3d12Device::acquire_swap_buffers() {
  D3D12_CPU_DESCRIPTOR_HANDLE handle = target_heap_->GetCPUDescriptorHandleForHeapStart();
  for (UINT i = 0; i < kSwapBuffers; ++i) {
    if (auto s =
            check(swap_chain_->GetBuffer(i, __uuidof(ID3D12Resource), swap_buffers_[i].put_void()),
                  "swap chain buffer");
        !s) {
      return s;
    }
    device_->CreateRenderTargetView(swap_buffers_[i].get(), nullptr, handle);
    handle.ptr += target_descriptor_size_;
  }
  return {};
}

// Rejects a format that is not offered before changing any state. It then records the clamped size
// and the format and builds or resizes the chain.
Status D3d12Device::configure_surface(const SurfaceFormat& format, std::uint32_t width,
                                      std::uint32_t height) {
  if (window_ == nullptr) return Error{"the device has no window surface"};
  if (auto s = usable(); !s) return s;
  const auto chosen = static_cast<DXGI_FORMAT>(format.format);
  const auto offered = swap_chain_formats();
  if (std::none_of(offered.begin(), offered.end(),
                   [&](const SurfaceFormat& f) { return f.format == format.format; })) {
    return Error{"the swap chain does not offer format " + std::to_string(format.format)};
  }
  // For example, a width of 20000 with a largest texture side of 16384 becomes 16384.
  wanted_width_ = std::min(width, max_texture_dimension());
  wanted_height_ = std::min(height, max_texture_dimension());
  // This is set even when building is deferred (zero size or a hidden window), so draw_to_surface
  // keeps retrying the build.
  surface_configured_ = true;
  if (swap_chain_ && chosen != swap_format_) {
    // Another format: a new swap chain (the old one must go first, one per window).
    if (auto s = wait_idle(); !s) return s;
    // The GPU is idle at this point, so the old chain's buffers can be released before the chain
    // itself.
    release_swap_buffers();
    swap_chain_.reset();
    // The latency handle belongs to the old chain. build_swap_chain takes the new chain's handle.
    if (frame_latency_ != nullptr) CloseHandle(std::exchange(frame_latency_, nullptr));
  }
  // With no chain left, build_swap_chain creates one in the new format. With the same format it
  // resizes the chain or returns.
  swap_format_ = chosen;
  return build_swap_chain();
}

Status D3d12Device::build_swap_chain() {
  // A zero size (a minimised window) would make wine's swap chain take the client size, which
  // crashes its Vulkan layer: nothing is presented until the next configure.
  if (wanted_width_ == 0 || wanted_height_ == 0 || gdi_present_) return {};
  // wine makes no swap chain for a window that is not shown yet (its X window is not mapped):
  // the first frame after it shows makes it.
  if (!swap_chain_ && IsWindowVisible(window_) == FALSE) return {};
  if (swap_chain_) {
    // The same size needs no work, so repeated configures are cheap.
    if (swap_width_ == wanted_width_ && swap_height_ == wanted_height_) return {};
    if (auto s = wait_idle(); !s) return s;
    release_swap_buffers();
    // The flags must match those given at creation. The buffers were released above, as
    // ResizeBuffers requires.
    if (auto s = check(swap_chain_->ResizeBuffers(kSwapBuffers, wanted_width_, wanted_height_,
                                                  swap_format_, kSwapChainFlags),
                       "resize swap chain");
        !s) {
      return s;
    }
  } else {
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = wanted_width_;
    desc.Height = wanted_height_;
    desc.Format = swap_format_;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = kSwapBuffers;
    desc.Scaling = DXGI_SCALING_STRETCH;
    // A flip-discard back buffer's content is undefined after Present, which is why every frame is
    // cleared and drawn whole.
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    desc.Flags = kSwapChainFlags;
    ComPtr<IDXGISwapChain1> chain;
    const HRESULT made = core_->factory->CreateSwapChainForHwnd(queue_.get(), window_, &desc,
                                                                nullptr, nullptr, chain.put());
    switch (swap_chain_failure(made)) {
      case SwapChainFailure::None:
        break;
      case SwapChainFailure::WindowTaken:
        // The window's previous renderer (a render thread left detached) still holds its
        // chain: a failure, so that the renderer is tried again once that one has gone.
        return Error{"no swap chain yet: the window still has another one (" +
                     win32::hresult_text(made) + ")"};
      case SwapChainFailure::DeviceLost:
        return check(made, "swap chain");
      case SwapChainFailure::Unsupported:
        // wine 8 makes no Vulkan surface for a child window (the editor's window in a host or
        // in the standalone frame): frames are then drawn offscreen and copied in through GDI.
        // A slower path, not an error: said once, as a warning.
        log_warning("kovra_gpu", "no swap chain for the window (" + win32::hresult_text(made) +
                                     "): frames are copied into it through the CPU");
        gdi_present_ = true;
        return {};
    }
    if (auto s = check(made, "swap chain"); !s) return s;
    // IDXGISwapChain3 provides GetCurrentBackBufferIndex, which draw_to_surface uses.
    if (auto s = check(chain->QueryInterface(__uuidof(IDXGISwapChain3), swap_chain_.put_void()),
                       "swap chain 3");
        !s) {
      return s;
    }
    // The window handles its own keys: no Alt+Enter switch to full screen.
    core_->factory->MakeWindowAssociation(window_, DXGI_MWA_NO_ALT_ENTER);
    // The waitable object that draw_to_surface waits on is signalled when a frame can be queued
    // within this limit of two.
    swap_chain_->SetMaximumFrameLatency(2);
    frame_latency_ = swap_chain_->GetFrameLatencyWaitableObject();
  }
  // The size is recorded only after a resize or creation succeeded, so a failure keeps the old
  // values and the next build tries again.
  swap_width_ = wanted_width_;
  swap_height_ = wanted_height_;
  // Buffers are fetched again after both creation and resize, since the old ones were released.
  return acquire_swap_buffers();
}

// The order is: build any deferred chain, fall back to GDI, wait for a free buffer, wait for the
// GPU, upload, record with barriers, submit and present. A frame that cannot be shown returns
// presented == false rather than an error.
Result<PresentResult> D3d12Device::draw_to_surface(const UiPass& pass) {
  PresentResult out;
  if (auto s = usable(); !s) return Error{s.error()};
  if (!surface_configured_) return Error{"the surface is not configured"};
  if (!swap_chain_ && !gdi_present_) {
    if (auto s = build_swap_chain(); !s) return Error{s.error()};
  }
  if (gdi_present_) return present_through_gdi(pass);
  // There is still no chain (building was deferred), so the frame is dropped.
  if (!swap_chain_ || !swap_buffers_[0]) return out;
  // Presentation blocks here, not in Present: the swap chain signals when a buffer is free.
  const auto start = std::chrono::steady_clock::now();
  // Waits at most a second. Whatever the outcome of the wait, the frame is still drawn.
  if (frame_latency_ != nullptr) WaitForSingleObjectEx(frame_latency_, 1000, TRUE);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The measured wait is clamped so it is never negative.
  out.acquire_time = std::max(std::chrono::nanoseconds(0),
                              std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
  // The host geometry buffers are shared by every pass, so the GPU must finish with them before
  // they are overwritten.
  if (auto s = wait_idle(); !s) return Error{s.error()};
  if (auto s = upload_geometry(pass); !s) return Error{s.error()};
  auto state = pipeline(swap_format_);
  if (!state) return Error{state.error()};
  const UINT index = swap_chain_->GetCurrentBackBufferIndex();
  ID3D12Resource* buffer = swap_buffers_[index % kSwapBuffers].get();
  D3D12_CPU_DESCRIPTOR_HANDLE target = target_heap_->GetCPUDescriptorHandleForHeapStart();
  // The same index picks the view that acquire_swap_buffers wrote. For example, index 1 gives heap
  // start + one descriptor size.
  target.ptr += std::size_t{index % kSwapBuffers} * target_descriptor_size_;
  if (auto s = begin_commands(); !s) return Error{s.error()};
  // Back buffers rest in the PRESENT state between frames. Each must be a render target while
  // drawing and return to PRESENT before Present.
  D3D12_RESOURCE_BARRIER to_target =
      transition(buffer, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
  list_->ResourceBarrier(1, &to_target);
  record_pass(pass, *state, target, swap_width_, swap_height_);
  D3D12_RESOURCE_BARRIER to_present =
      transition(buffer, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
  list_->ResourceBarrier(1, &to_present);
  if (auto s = submit_commands(); !s) return Error{s.error()};
  // Vertical sync: one interval.
  if (auto s = check(swap_chain_->Present(1, 0), "present"); !s) return Error{s.error()};
  out.presented = true;
  present_path_ = PresentPath::SwapChain;
  return out;
}

// Draws the frame offscreen in RGBA, swaps it to GDI's byte order and copies it into the window's
// client area at the top left. A hidden window or a zero size drops the frame without an error.
Result<PresentResult> D3d12Device::present_through_gdi(const UiPass& pass) {
  PresentResult out;
  if (IsWindowVisible(window_) == FALSE || wanted_width_ == 0 || wanted_height_ == 0) return out;
  auto pixels = draw_offscreen(pass, wanted_width_, wanted_height_);
  if (!pixels) return Error{pixels.error()};
  // GDI takes blue, green, red.
  for (std::size_t i = 0; i + 3 < pixels->size(); i += 4) std::swap((*pixels)[i], (*pixels)[i + 2]);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(wanted_width_);
  // A negative height makes a top-down bitmap, matching draw_offscreen's row order.
  info.bmiHeader.biHeight = -static_cast<LONG>(wanted_height_);  // rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC dc = GetDC(window_);
  // With no device context the frame is dropped rather than failed.
  if (dc == nullptr) return out;
  SetDIBitsToDevice(dc, 0, 0, wanted_width_, wanted_height_, 0, 0, 0, wanted_height_,
                    pixels->data(), &info, DIB_RGB_COLORS);
  ReleaseDC(window_, dc);
  out.presented = true;
  present_path_ = PresentPath::GdiCopy;
  return out;
}

// The GDI copy draws an offscreen image every frame: its target and read-back buffer are kept for
// the next one of the same size (making them took a good part of each frame on the software
// device).
Status D3d12Device::ensure_offscreen_target(std::uint32_t width, std::uint32_t height,
                                            const float (&clear_colour)[4]) {
  // The image is reused only at the same size. Any other size discards the old one and makes a new
  // one.
  if (offscreen_.image && offscreen_.width == width && offscreen_.height == height) return {};
  // Clearing first means a failure below leaves no target, so the next call builds again.
  offscreen_ = {};
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  const D3D12_RESOURCE_DESC desc =
      texture_desc(width, height, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  D3D12_CLEAR_VALUE clear{};
  clear.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  // The optimized clear colour is the pass's colour at creation. A later pass with another colour
  // still reuses this image.
  std::memcpy(clear.Color, clear_colour, sizeof(clear.Color));
  OffscreenTarget made;
  // The image is created in the RENDER_TARGET state, which is the state draw_offscreen expects at
  // its start and restores at its end.
  if (auto s = check(device_->CreateCommittedResource(
                         &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_RENDER_TARGET,
                         &clear, __uuidof(ID3D12Resource), made.image.put_void()),
                     "target");
      !s) {
    return s;
  }
  D3D12_HEAP_PROPERTIES readback_heap{};
  readback_heap.Type = D3D12_HEAP_TYPE_READBACK;
  // Each row of the read-back buffer has the pitch from padded_rgba_row, since a texture-to-buffer
  // copy needs an aligned row pitch.
  const D3D12_RESOURCE_DESC readback_desc = buffer_desc(padded_rgba_row(width) * height);
  if (auto s = check(
          device_->CreateCommittedResource(&readback_heap, D3D12_HEAP_FLAG_NONE, &readback_desc,
                                           D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                           __uuidof(ID3D12Resource), made.readback.put_void()),
          "read-back buffer");
      !s) {
    return s;
  }
  D3D12_CPU_DESCRIPTOR_HANDLE target = target_heap_->GetCPUDescriptorHandleForHeapStart();
  // The slot after the swap buffers' views holds the offscreen view. draw_offscreen computes the
  // same handle.
  target.ptr += std::size_t{kSwapBuffers} * target_descriptor_size_;
  device_->CreateRenderTargetView(made.image.get(), nullptr, target);
  made.width = width;
  made.height = height;
  // The target is kept only once both resources and the view exist.
  offscreen_ = std::move(made);
  return {};
}

// Waits for the GPU, uploads the geometry, records the draws, copies the image into the read-back
// buffer, submits, waits again and unpads the rows. The image and buffer are kept between calls of
// the same size.
Result<std::vector<std::uint8_t>> D3d12Device::draw_offscreen(const UiPass& pass,
                                                              std::uint32_t width,
                                                              std::uint32_t height) {
  if (auto s = usable(); !s) return Error{s.error()};
  // A zero size or one above the limit fails here, before any GPU work. The padded row layout is
  // returned for the copy and the unpadding.
  const auto rows = readback_rows(width, height, max_texture_dimension());
  if (!rows) return Error{rows.error()};
  if (auto s = wait_idle(); !s) return Error{s.error()};
  if (auto s = upload_geometry(pass); !s) return Error{s.error()};
  auto state = pipeline(DXGI_FORMAT_R8G8B8A8_UNORM);
  if (!state) return Error{state.error()};

  // ensure_offscreen_target reuses or replaces the image only after the wait_idle above, so the
  // GPU is done with the old one.
  if (auto s = ensure_offscreen_target(width, height, pass.clear); !s) return Error{s.error()};
  ID3D12Resource* image = offscreen_.image.get();
  ID3D12Resource* readback = offscreen_.readback.get();
  D3D12_CPU_DESCRIPTOR_HANDLE target = target_heap_->GetCPUDescriptorHandleForHeapStart();
  target.ptr += std::size_t{kSwapBuffers} * target_descriptor_size_;

  if (auto s = begin_commands(); !s) return Error{s.error()};
  record_pass(pass, *state, target, width, height);
  D3D12_RESOURCE_BARRIER to_copy =
      transition(image, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
  list_->ResourceBarrier(1, &to_copy);
  D3D12_TEXTURE_COPY_LOCATION src{};
  src.pResource = image;
  src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  // Describes the buffer as one RGBA image with padded rows, so each row lands at a multiple of
  // the padded pitch.
  const D3D12_TEXTURE_COPY_LOCATION dst = rgba_footprint(readback, width, height, rows->padded_row);
  list_->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  // Back to a render target for the next image.
  D3D12_RESOURCE_BARRIER to_target =
      transition(image, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
  list_->ResourceBarrier(1, &to_target);
  if (auto s = submit_commands(); !s) return Error{s.error()};
  // The copy must finish before the CPU maps and reads the buffer.
  if (auto s = wait_idle(); !s) return Error{s.error()};
  void* mapped = nullptr;
  D3D12_RANGE read{0, static_cast<SIZE_T>(rows->buffer_size())};
  if (auto s = check(readback->Map(0, &read, &mapped), "map read-back"); !s) {
    return Error{s.error()};
  }
  // unpadded_pixels drops each row's padding, leaving width × 4 bytes per row, top to bottom.
  std::vector<std::uint8_t> pixels = unpadded_pixels(mapped, *rows);
  // The empty written range tells Direct3D that the CPU wrote nothing.
  D3D12_RANGE written{0, 0};
  readback->Unmap(0, &written);
  return pixels;
}

}  // namespace kovra::gpu::d3d12
