// Drawing GUI passes with Vulkan: pipelines, the window's swapchain and offscreen images.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/gpu/shaders/ui_frag_spv.h"
#include "platform/gpu/shaders/ui_vert_spv.h"
#include "platform/gpu/ui_pass.hpp"
#include "platform/gpu/vulkan/device.hpp"

namespace kovra::gpu {

namespace {

// Tells surface_formats which offered formats are 8-bit sRGB-encoded; only the seven formats
// listed report true, so for example VK_FORMAT_B8G8R8A8_UNORM reports false.
bool is_srgb(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8_SRGB:
    case VK_FORMAT_R8G8_SRGB:
    case VK_FORMAT_R8G8B8_SRGB:
    case VK_FORMAT_B8G8R8_SRGB:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
      return true;
    default:
      return false;
  }
}

// The GUI pipeline's fixed state: vertices of UiVertex, triangles, straight-alpha blending, the
// viewport and scissor set per pass. Holds pointers into itself, so it stays where it was made.
struct UiPipelineState {
  // One vertex buffer at binding 0, advanced once per vertex by the size of a UiVertex; all three
  // attributes below read from it.
  VkVertexInputBindingDescription binding{0, sizeof(UiVertex), VK_VERTEX_INPUT_RATE_VERTEX};
  // Locations 0, 1 and 2 carry position (two floats), texture coordinates (two floats) and colour
  // (four bytes). The colour bytes are normalised, so a byte of 255 reaches the shader as 1.0.
  VkVertexInputAttributeDescription attributes[3] = {
      {0, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(UiVertex, x)},
      {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(UiVertex, u)},
      {2, 0, VK_FORMAT_R8G8B8A8_UNORM, offsetof(UiVertex, rgba)},
  };
  VkPipelineVertexInputStateCreateInfo vertex_input{};
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  VkPipelineViewportStateCreateInfo viewport{};
  VkPipelineRasterizationStateCreateInfo raster{};
  VkPipelineMultisampleStateCreateInfo multisample{};
  VkPipelineColorBlendAttachmentState blend{};
  VkPipelineColorBlendStateCreateInfo blend_state{};
  // Viewport and scissor are dynamic, so one pipeline serves targets of any size; record_pass sets
  // the viewport once per pass and the scissor before each draw.
  VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{};

  // Wires each create-info to this object's own members; the pointers are why copying is deleted
  // below.
  UiPipelineState() {
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertex_input.vertexBindingDescriptionCount = 1;
    vertex_input.pVertexBindingDescriptions = &binding;
    vertex_input.vertexAttributeDescriptionCount = 3;
    vertex_input.pVertexAttributeDescriptions = attributes;
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // The counts must still be one even though no viewport or scissor is given here: the dynamic
    // state supplies both at record time.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // No culling, so GUI triangles are drawn whichever way they wind.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Straight-alpha "over" blending as the GUI library expects; alpha accumulates likewise.
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    // Alpha is accumulated as src_a + dst_a * (1 - src_a); for example, a source alpha of 0.5 over
    // a destination alpha of 1.0 gives 0.5 + 0.5 = 1.0. Colour uses src * a + dst * (1 - a).
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                           VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    blend_state.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend_state.attachmentCount = 1;
    blend_state.pAttachments = &blend;
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;
  }
  // A copy would keep pointers into the object it was copied from, so copying is not allowed.
  UiPipelineState(const UiPipelineState&) = delete;
  UiPipelineState& operator=(const UiPipelineState&) = delete;

  // The returned info points into this state and into `stages`, which must hold two entries. Both
  // must outlive the vkCreateGraphicsPipelines call that uses it.
  VkGraphicsPipelineCreateInfo create_info(const VkPipelineShaderStageCreateInfo* stages,
                                           VkPipelineLayout layout,
                                           VkRenderPass render_pass) const {
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend_state;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = render_pass;
    return info;
  }
};

// The first way of blending with what lies behind the window that the surface offers, opaque
// before all.
VkCompositeAlphaFlagBitsKHR composite_alpha(const VkSurfaceCapabilitiesKHR& caps) {
  // The candidates are tried in this order and the first one the surface supports wins. A surface
  // offering only INHERIT and PRE_MULTIPLIED gets INHERIT.
  for (auto candidate :
       {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
        VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
    if ((caps.supportedCompositeAlpha & candidate) != 0) return candidate;
  }
  // Reached only when none of the four bits is offered; opaque is returned regardless.
  return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

}  // namespace

// The render pass must come first, because the pipeline is built against it. Either failure is
// passed on, and both objects stay cached in their maps.
Result<VulkanDevice::PassObjects> VulkanDevice::pass_objects(VkFormat format, PassTarget target) {
  auto render_pass = render_pass_for(format, target);
  if (!render_pass) return Error{render_pass.error()};
  auto pipeline = pipeline_for(format, *render_pass);
  if (!pipeline) return Error{pipeline.error()};
  return PassObjects{*render_pass, *pipeline};
}

// Made once per format and target, then kept.
Result<VkRenderPass> VulkanDevice::render_pass_for(VkFormat format, PassTarget target) {
  // Each (format, target) pair gets its own entry. The same format used for present and for canvas
  // therefore makes two render passes, which share one pipeline.
  const auto key = std::make_pair(format, target);
  if (auto found = render_passes_.find(key); found != render_passes_.end()) return found->second;
  VkRenderPass render_pass = VK_NULL_HANDLE;
  // The canvas keeps its pixels between frames (loaded, not cleared) and rests in the layout it
  // is copied from; render passes that differ only in that stay compatible, so one pipeline per
  // format serves them all.
  const bool load = target == PassTarget::canvas;
  VkAttachmentDescription colour{};
  colour.format = format;
  colour.samples = VK_SAMPLE_COUNT_1_BIT;
  // Loading keeps the canvas's earlier pixels; every other target starts from the pass's clear
  // colour.
  colour.loadOp = load ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
  colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // The canvas is expected to sit in TRANSFER_SRC_OPTIMAL, where this render pass leaves it. The
  // other targets start UNDEFINED, so their old contents may be discarded, which is harmless
  // because they are cleared.
  colour.initialLayout = load ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
  // Surface images end ready to present. Readback and canvas images end ready to be copied from.
  colour.finalLayout = target == PassTarget::present ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR
                                                     : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &ref;
  VkSubpassDependency deps[2]{};
  // Orders the subpass's attachment reads and writes after earlier colour output and transfer work
  // outside the pass, such as the copy out of the canvas.
  deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
  deps[0].dstSubpass = 0;
  // The canvas was last read by the copy into a surface image. The same dependencies for
  // every target: render passes that differ in them are not compatible.
  deps[0].srcStageMask =
      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
  deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  deps[0].dstAccessMask =
      VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT;
  // Makes the colour writes visible to a later transfer read: the copy from the canvas into a
  // surface image, or from the offscreen image into the readback buffer.
  deps[1].srcSubpass = 0;
  deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
  deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
  deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  VkRenderPassCreateInfo pass{};
  pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  pass.attachmentCount = 1;
  pass.pAttachments = &colour;
  pass.subpassCount = 1;
  pass.pSubpasses = &subpass;
  pass.dependencyCount = 2;
  pass.pDependencies = deps;
  // On failure nothing is cached, so a later call tries again.
  if (auto s = check(dev_.vkCreateRenderPass(device_, &pass, nullptr, &render_pass), "render pass");
      !s) {
    return Error{s.error()};
  }
  render_passes_[key] = render_pass;
  return render_pass;
}

// One pipeline per format, made with the first render pass of that format (the others are
// compatible with it), then kept.
Result<VkPipeline> VulkanDevice::pipeline_for(VkFormat format, VkRenderPass render_pass) {
  // Cached by format alone, so a later render pass of the same format reuses the pipeline made
  // with the first one.
  if (auto found = pipelines_.find(format); found != pipelines_.end()) return found->second;
  // Shader modules are made anew for each pipeline built and are released below whether or not
  // creation succeeded.
  auto modules = ui_shader_modules();
  if (!modules) return Error{modules.error()};
  VkPipelineShaderStageCreateInfo stages[2]{};
  for (int i = 0; i < 2; ++i) {
    stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[i].module = (*modules)[static_cast<std::size_t>(i)];
    stages[i].pName = "main";
  }
  // `info` points into this local state, which lives until the creation call below has returned.
  const UiPipelineState state;
  VkGraphicsPipelineCreateInfo info = state.create_info(stages, pipeline_layout_, render_pass);
  VkPipeline pipeline = VK_NULL_HANDLE;
  Status s =
      check(dev_.vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
            "pipeline");
  // Modules are only needed during pipeline creation, so they can go as soon as it returns.
  for (VkShaderModule m : *modules) dev_.vkDestroyShaderModule(device_, m, nullptr);
  if (!s) return Error{s.error()};
  pipelines_[format] = pipeline;
  return pipeline;
}

// The GUI's vertex and fragment shaders; the caller destroys them once the pipeline is made.
Result<std::array<VkShaderModule, 2>> VulkanDevice::ui_shader_modules() {
  // Both start null, so the cleanup on a failure can destroy both entries; in Vulkan, destroying
  // VK_NULL_HANDLE does nothing.
  std::array<VkShaderModule, 2> modules = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  const std::uint32_t* code[2] = {ui_vert_spv, ui_frag_spv};
  // codeSize is in bytes, so the byte size of each array is passed, not its element count.
  const std::size_t sizes[2] = {sizeof(ui_vert_spv), sizeof(ui_frag_spv)};
  for (std::size_t i = 0; i < 2; ++i) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = sizes[i];
    info.pCode = code[i];
    if (auto s = check(dev_.vkCreateShaderModule(device_, &info, nullptr, &modules[i]), "shader");
        !s) {
      for (VkShaderModule m : modules) dev_.vkDestroyShaderModule(device_, m, nullptr);
      return Error{s.error()};
    }
  }
  return modules;
}

// Copies the pass's vertices and indices into persistently mapped host buffers, growing them
// through ensure_host_buffer. If either list is empty, nothing is copied and the buffers keep
// their old contents.
Status VulkanDevice::upload_geometry(const UiPass& pass) {
  const VkDeviceSize vertex_bytes = pass.vertices.size_bytes();
  const VkDeviceSize index_bytes = pass.indices.size_bytes();
  if (vertex_bytes == 0 || index_bytes == 0) return {};
  if (auto s = ensure_host_buffer(vertices_, vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT); !s) {
    return s;
  }
  if (auto s = ensure_host_buffer(indices_, index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT); !s) {
    return s;
  }
  // Both callers run wait_frame first, so the previous submission has stopped reading these
  // buffers before they are overwritten.
  std::memcpy(vertices_.mapped, pass.vertices.data(), vertex_bytes);
  std::memcpy(indices_.mapped, pass.indices.data(), index_bytes);
  VkMappedMemoryRange ranges[2] = {
      {VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, vertices_.memory, 0, VK_WHOLE_SIZE},
      {VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, indices_.memory, 0, VK_WHOLE_SIZE}};
  // Only non-coherent memory needs flushing before the GPU reads it; the whole mapped range is
  // flushed.
  if (!vertices_.coherent) dev_.vkFlushMappedMemoryRanges(device_, 1, &ranges[0]);
  if (!indices_.coherent) dev_.vkFlushMappedMemoryRanges(device_, 1, &ranges[1]);
  return {};
}

void VulkanDevice::record_pass(VkCommandBuffer cmd, const UiPass& pass, const PassObjects& objects,
                               VkFramebuffer framebuffer, std::uint32_t width, std::uint32_t height,
                               const PixelRect* area) {
  // Without an area, the render area is the whole target. With one, both the render area and the
  // scissors are limited to it.
  const PixelRect limit = area != nullptr ? *area : whole_target(width, height);
  VkClearValue clear{};
  // The pass's clear colour is copied into the float channels used by the load-op clear and the
  // explicit clear below.
  std::memcpy(clear.color.float32, pass.clear, sizeof(pass.clear));
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = objects.render_pass;
  begin.framebuffer = framebuffer;
  begin.renderArea = {{static_cast<std::int32_t>(limit.x), static_cast<std::int32_t>(limit.y)},
                      {limit.width, limit.height}};
  begin.clearValueCount = 1;
  begin.pClearValues = &clear;
  dev_.vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
  // A canvas render pass loads instead of clearing, so the redrawn area is cleared explicitly
  // here, leaving the rest of the canvas as it was.
  if (area != nullptr) {
    VkClearAttachment attachment{VK_IMAGE_ASPECT_COLOR_BIT, 0, clear};
    VkClearRect rect{begin.renderArea, 0, 1};
    dev_.vkCmdClearAttachments(cmd, 1, &attachment, 1, &rect);
  }
  // A pass with nothing to draw still clears the target, so the frame shows the clear colour.
  if (draws_anything(pass)) {
    dev_.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, objects.pipeline);
    VkDeviceSize offset = 0;
    dev_.vkCmdBindVertexBuffers(cmd, 0, 1, &vertices_.buffer, &offset);
    // Indices are read as 16-bit, matching the index data copied by upload_geometry.
    dev_.vkCmdBindIndexBuffer(cmd, indices_.buffer, 0, VK_INDEX_TYPE_UINT16);
    // The viewport always spans the whole target, even when only an area is redrawn, so vertex
    // positions map the same way in every frame.
    VkViewport viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height),
                        0.0f, 1.0f};
    dev_.vkCmdSetViewport(cmd, 0, 1, &viewport);
    // Four floats are pushed to the vertex stage at offset 0, mapping pass coordinates to clip
    // space with y pointing down, as Vulkan expects.
    const std::array<float, 4> transform = clip_transform(pass, width, height, ClipY::Down);
    dev_.vkCmdPushConstants(cmd, pipeline_layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(transform),
                            transform.data());
    // record_draws calls the first callback to bind a texture's descriptor set, and the second
    // once per draw with a scissor it derives from `limit`.
    record_draws(
        pass, limit,
        [&](const Texture& texture) {
          // The cast requires every texture in the pass to have been made by a VulkanDevice.
          dev_.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1,
                                       &static_cast<const VulkanTexture&>(texture).set, 0, nullptr);
        },
        [&](const UiDraw& draw, const PixelRect& scissor) {
          const VkRect2D rect{
              {static_cast<std::int32_t>(scissor.x), static_cast<std::int32_t>(scissor.y)},
              {scissor.width, scissor.height}};
          dev_.vkCmdSetScissor(cmd, 0, 1, &rect);
          // vertex_offset is added to each index, so several meshes can share the 16-bit index
          // range.
          dev_.vkCmdDrawIndexed(cmd, draw.index_count, 1, draw.first_index, draw.vertex_offset, 0);
        });
  }
  dev_.vkCmdEndRenderPass(cmd);
}

// Uses the usual two calls, count then fill; with no window surface the list is empty.
std::vector<SurfaceFormat> VulkanDevice::surface_formats() const {
  std::vector<SurfaceFormat> out;
  if (surface_ == VK_NULL_HANDLE) return out;
  std::uint32_t count = 0;
  inst_.vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  inst_.vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &count, formats.data());
  for (const auto& f : formats) {
    // Format and colour space are passed out as plain integers; configure_surface casts them back
    // to Vulkan types.
    out.push_back({static_cast<std::uint32_t>(f.format), static_cast<std::uint32_t>(f.colorSpace),
                   is_srgb(f.format)});
  }
  return out;
}

// Records the chosen format and requested size, then builds the swapchain at once. The surface
// counts as configured even if that build fails.
Status VulkanDevice::configure_surface(const SurfaceFormat& format, std::uint32_t width,
                                       std::uint32_t height) {
  if (surface_ == VK_NULL_HANDLE) return Error{"the device has no window surface"};
  swap_format_.format = static_cast<VkFormat>(format.format);
  swap_format_.colorSpace = static_cast<VkColorSpaceKHR>(format.color_space);
  wanted_width_ = width;
  wanted_height_ = height;
  surface_configured_ = true;
  return build_swapchain();
}

// `keep_old` lets build_swapchain keep the old swapchain alive, so it can pass it as oldSwapchain
// to the new one. Views, framebuffers, semaphores and the canvas are always released, since all of
// them depend on the old images.
void VulkanDevice::destroy_swapchain(VkSwapchainKHR keep_old) {
  // If the device functions were never loaded, there is nothing to destroy.
  if (dev_.vkDestroySwapchainKHR == nullptr) return;
  for (SwapImage& image : swap_images_) {
    dev_.vkDestroyFramebuffer(device_, image.framebuffer, nullptr);
    dev_.vkDestroyImageView(device_, image.view, nullptr);
    dev_.vkDestroySemaphore(device_, image.rendered, nullptr);
  }
  swap_images_.clear();
  if (swapchain_ != VK_NULL_HANDLE && swapchain_ != keep_old) {
    dev_.vkDestroySwapchainKHR(device_, swapchain_, nullptr);
  }
  // Cleared even when the handle was kept; the caller now owns the kept handle.
  swapchain_ = VK_NULL_HANDLE;
  destroy_canvas();
}

// Appends one entry per image. On failure it returns with a partly filled entry, whose null
// handles destroy_swapchain can release safely.
Status VulkanDevice::create_swap_images(VkRenderPass render_pass, VkExtent2D extent) {
  std::uint32_t count = 0;
  dev_.vkGetSwapchainImagesKHR(device_, swapchain_, &count, nullptr);
  std::vector<VkImage> handles(count);
  dev_.vkGetSwapchainImagesKHR(device_, swapchain_, &count, handles.data());
  for (VkImage handle : handles) {
    SwapImage& image = swap_images_.emplace_back();
    image.image = handle;
    if (auto s = create_view(handle, swap_format_.format, image.view); !s) return s;
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = render_pass;
    fb.attachmentCount = 1;
    fb.pAttachments = &image.view;
    fb.width = extent.width;
    fb.height = extent.height;
    fb.layers = 1;
    if (auto s = check(dev_.vkCreateFramebuffer(device_, &fb, nullptr, &image.framebuffer),
                       "framebuffer");
        !s) {
      return s;
    }
    VkSemaphoreCreateInfo semaphore{};
    semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    if (auto s = check(dev_.vkCreateSemaphore(device_, &semaphore, nullptr, &image.rendered),
                       "semaphore");
        !s) {
      return s;
    }
  }
  return {};
}

// Waiting for the device to go idle means no submission still uses the old images or the frame
// fence. That is why frame_pending_ can be cleared right after.
Status VulkanDevice::build_swapchain() {
  if (auto s = check(dev_.vkDeviceWaitIdle(device_), "wait idle"); !s) return s;
  frame_pending_ = false;
  swapchain_stale_ = false;
  VkSurfaceCapabilitiesKHR caps{};
  if (auto s = check(inst_.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &caps),
                     "surface capabilities");
      !s) {
    return s;
  }
  // The requested size is clamped to what the surface allows. For example, a request of 1920x1080
  // against a maximum of 1600x900 gives 1600x900.
  VkExtent2D extent{
      std::clamp(wanted_width_, caps.minImageExtent.width, caps.maxImageExtent.width),
      std::clamp(wanted_height_, caps.minImageExtent.height, caps.maxImageExtent.height)};
  VkSwapchainKHR old = swapchain_;
  // Releases the per-image objects and the canvas but keeps `old`, so it can be handed to the new
  // swapchain.
  destroy_swapchain(old);
  if (extent.width == 0 || extent.height == 0) {
    // A minimised or not yet mapped window: nothing to present into until the next configure.
    if (old != VK_NULL_HANDLE) dev_.vkDestroySwapchainKHR(device_, old, nullptr);
    swap_extent_ = extent;
    return {};
  }
  // Two frames queued at most, beyond the one on screen.
  std::uint32_t images = std::max(caps.minImageCount, 3u);
  if (caps.maxImageCount != 0) images = std::min(images, caps.maxImageCount);
  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = surface_;
  info.minImageCount = images;
  info.imageFormat = swap_format_.format;
  info.imageColorSpace = swap_format_.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  // Copying into surface images lets frames be drawn into a canvas that keeps what did not
  // change; surfaces that cannot be copied into are drawn whole, directly.
  const bool copy_into = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                    (copy_into ? VkImageUsageFlags{VK_IMAGE_USAGE_TRANSFER_DST_BIT} : 0u);
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = composite_alpha(caps);
  info.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // vertical sync, always available
  info.clipped = VK_TRUE;
  info.oldSwapchain = old;
  VkResult result = dev_.vkCreateSwapchainKHR(device_, &info, nullptr, &swapchain_);
  // The old swapchain is released whether or not the new one was made.
  if (old != VK_NULL_HANDLE) dev_.vkDestroySwapchainKHR(device_, old, nullptr);
  if (auto s = check(result, "swapchain"); !s) {
    swapchain_ = VK_NULL_HANDLE;
    return s;
  }
  swap_extent_ = extent;
  // The framebuffers need the present render pass, which this creates or takes from the cache.
  auto objects = pass_objects(swap_format_.format, PassTarget::present);
  if (!objects) return Error{objects.error()};
  if (auto s = create_swap_images(objects->render_pass, extent); !s) return s;
  if (copy_into) {
    // If the canvas cannot be made, it is torn down, leaving canvas_ null. Frames are then drawn
    // whole into the surface images.
    if (auto s = create_canvas(); !s) destroy_canvas();
  }
  return {};
}

// Rebuilds a stale swapchain, waits for the previous frame, uploads geometry, acquires an image,
// records either a canvas frame or a direct pass, then submits and presents. Conditions that can
// recover return a result whose `presented` flag is unset, rather than an error.
Result<PresentResult> VulkanDevice::draw_to_surface(const UiPass& pass) {
  PresentResult out;
  if (lost_) return Error{"device lost"};
  if (!surface_configured_) return Error{"the surface is not configured"};
  if (swapchain_stale_) {
    if (auto s = build_swapchain(); !s) return Error{s.error()};
  }
  // A zero-sized window has no swapchain; the call succeeds without presenting.
  if (swapchain_ == VK_NULL_HANDLE) return out;
  if (auto s = wait_frame(); !s) return Error{s.error()};
  if (auto s = upload_geometry(pass); !s) return Error{s.error()};
  auto objects = pass_objects(swap_format_.format, PassTarget::present);
  if (!objects) return Error{objects.error()};

  std::uint32_t index = 0;
  const auto start = std::chrono::steady_clock::now();
  // Waits with no time limit. The single `acquired_` semaphore can be reused because wait_frame
  // has let the previous frame's submission finish.
  VkResult acquired = dev_.vkAcquireNextImageKHR(device_, swapchain_, UINT64_MAX, acquired_,
                                                 VK_NULL_HANDLE, &index);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The time spent acquiring is clamped to zero or more and reported to the caller.
  out.acquire_time = std::max(std::chrono::nanoseconds(0),
                              std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
  // The swapchain is rebuilt at the start of the next call, and this frame is skipped.
  if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
    swapchain_stale_ = true;
    return out;
  }
  if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) {
    // These results are not errors; the frame is skipped and not presented.
    if (acquired == VK_TIMEOUT || acquired == VK_NOT_READY) return out;
    return Error{check(acquired, "acquire surface image").error()};
  }
  SwapImage& image = swap_images_[index];
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  dev_.vkResetCommandBuffer(frame_cmd_, 0);
  dev_.vkBeginCommandBuffer(frame_cmd_, &begin);
  // With a canvas, the pass is drawn into it and the canvas is copied into the acquired image;
  // otherwise the pass is drawn straight into the image's framebuffer.
  if (canvas_ != VK_NULL_HANDLE) {
    // The command buffer is ended but never submitted, so the fence stays untouched.
    if (auto s = record_canvas_frame(frame_cmd_, pass, image.image); !s) {
      dev_.vkEndCommandBuffer(frame_cmd_);
      return Error{s.error()};
    }
  } else {
    record_pass(frame_cmd_, pass, *objects, image.framebuffer, swap_extent_.width,
                swap_extent_.height);
  }
  dev_.vkEndCommandBuffer(frame_cmd_);
  // The canvas path writes the surface image by a transfer copy, so the wait on acquisition must
  // cover the transfer stage as well as colour output.
  VkPipelineStageFlags wait_stage =
      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.waitSemaphoreCount = 1;
  submit.pWaitSemaphores = &acquired_;
  submit.pWaitDstStageMask = &wait_stage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &frame_cmd_;
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &image.rendered;
  // The fence is reset only when a submit follows at once. frame_pending_ is set only after that
  // submit succeeds.
  if (auto s = check(dev_.vkResetFences(device_, 1, &frame_fence_), "reset fence"); !s) {
    return Error{s.error()};
  }
  if (auto s = check(dev_.vkQueueSubmit(queue_, 1, &submit, frame_fence_), "submit frame"); !s) {
    // The canvas may not hold this pass now, so the next frame must not build a partial redraw on
    // it.
    canvas_valid_ = false;
    return Error{s.error()};
  }
  frame_pending_ = true;
  // From here on, a partial redraw may build on what this pass left in the canvas.
  if (canvas_ != VK_NULL_HANDLE) canvas_valid_ = true;
  VkPresentInfoKHR present{};
  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &image.rendered;
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain_;
  present.pImageIndices = &index;
  VkResult presented = dev_.vkQueuePresentKHR(queue_, &present);
  // The image may still have been shown, so the frame counts as presented, and the swapchain is
  // rebuilt on the next call.
  if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) {
    swapchain_stale_ = true;
  } else if (auto s = check(presented, "present"); !s) {
    return Error{s.error()};
  }
  out.presented = true;
  return out;
}

// Draws the pass into a temporary RGBA8 image, copies it into a host buffer with padded rows, and
// returns the pixels without the padding.
Result<std::vector<std::uint8_t>> VulkanDevice::draw_offscreen(const UiPass& pass,
                                                               std::uint32_t width,
                                                               std::uint32_t height) {
  if (lost_) return Error{"device lost"};
  // Checks the size against the device limit and works out the padded row length and buffer size
  // used below.
  const auto rows = readback_rows(width, height, max_texture_dimension_);
  if (!rows) return Error{rows.error()};
  if (auto s = wait_frame(); !s) return Error{s.error()};
  if (auto s = upload_geometry(pass); !s) return Error{s.error()};
  // Offscreen targets always use 8-bit unorm RGBA, whatever the surface format is.
  auto objects = pass_objects(VK_FORMAT_R8G8B8A8_UNORM, PassTarget::readback);
  if (!objects) return Error{objects.error()};

  // The destructor frees the temporary image, memory, view, framebuffer and buffer on every return
  // path. Null handles left by an early failure are destroyed as no-ops.
  struct Scratch {
    VulkanDevice* self = nullptr;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    HostBuffer readback;
    ~Scratch() {
      auto& dev = self->dev_;
      dev.vkDestroyFramebuffer(self->device_, framebuffer, nullptr);
      dev.vkDestroyImageView(self->device_, view, nullptr);
      dev.vkDestroyImage(self->device_, image, nullptr);
      dev.vkFreeMemory(self->device_, memory, nullptr);
      self->destroy_host_buffer(readback);
    }
  } scratch;
  // Set before any early return, because the destructor dereferences `self`.
  scratch.self = this;

  const VkImageCreateInfo info = rgba8_image_info(
      width, height, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
  if (auto s = create_image(info, scratch.image, scratch.memory, scratch.view, "target"); !s) {
    return Error{s.error()};
  }
  VkFramebufferCreateInfo fb{};
  fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
  fb.renderPass = objects->render_pass;
  fb.attachmentCount = 1;
  fb.pAttachments = &scratch.view;
  fb.width = width;
  fb.height = height;
  fb.layers = 1;
  if (auto s = check(dev_.vkCreateFramebuffer(device_, &fb, nullptr, &scratch.framebuffer), "fb");
      !s) {
    return Error{s.error()};
  }
  auto readback = create_host_buffer(rows->buffer_size(), VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!readback) return Error{readback.error()};
  scratch.readback = *readback;

  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  dev_.vkResetCommandBuffer(frame_cmd_, 0);
  dev_.vkBeginCommandBuffer(frame_cmd_, &begin);
  record_pass(frame_cmd_, pass, *objects, scratch.framebuffer, width, height);
  VkBufferImageCopy copy{};
  // The row length is given in texels: the padded row in bytes divided by 4 bytes per pixel. For
  // example, a 1024-byte padded row gives 256.
  copy.bufferRowLength = static_cast<std::uint32_t>(rows->padded_row / 4);
  copy.bufferImageHeight = height;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {width, height, 1};
  // The render pass already left the image in TRANSFER_SRC_OPTIMAL, and its outgoing dependency
  // orders this copy after the colour writes.
  dev_.vkCmdCopyImageToBuffer(frame_cmd_, scratch.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              scratch.readback.buffer, 1, &copy);
  // Makes the copy's writes visible to host reads of the mapped buffer once the submission has
  // completed.
  VkMemoryBarrier host{};
  host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  dev_.vkCmdPipelineBarrier(frame_cmd_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                            0, 1, &host, 0, nullptr, 0, nullptr);
  dev_.vkEndCommandBuffer(frame_cmd_);
  if (auto s = submit_one_shot(frame_cmd_); !s) return Error{s.error()};
  // Non-coherent memory must be invalidated before the CPU reads what the GPU wrote.
  if (!scratch.readback.coherent) {
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr,
                              scratch.readback.memory, 0, VK_WHOLE_SIZE};
    dev_.vkInvalidateMappedMemoryRanges(device_, 1, &range);
  }
  // The return value is built from the mapped memory before Scratch's destructor runs, so the
  // buffer is still mapped while it is read.
  return unpadded_pixels(scratch.readback.mapped, *rows);
}

}  // namespace kovra::gpu
