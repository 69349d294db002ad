// The window's canvas: a persistent image the GUI is drawn into, only where the pass says it can
// have changed, and copied whole into each surface image. With a software rasteriser, drawing
// the full window for a one-pixel scroll costs far more than the copy.
#include <cstdint>

#include "platform/gpu/ui_pass.hpp"
#include "platform/gpu/vulkan/device.hpp"

namespace kovra::gpu {

Status VulkanDevice::create_canvas() {
  canvas_valid_ = false;
  VkImageCreateInfo info =
      rgba8_image_info(swap_extent_.width, swap_extent_.height,
                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
  info.format = swap_format_.format;
  if (auto s = create_image(info, canvas_, canvas_memory_, canvas_view_, "canvas"); !s) return s;
  auto objects = pass_objects(swap_format_.format, PassTarget::readback);
  if (!objects) return Error{objects.error()};
  if (auto load = pass_objects(swap_format_.format, PassTarget::canvas); !load) {
    return Error{load.error()};
  }
  VkFramebufferCreateInfo fb{};
  fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
  fb.renderPass = objects->render_pass;
  fb.attachmentCount = 1;
  fb.pAttachments = &canvas_view_;
  fb.width = swap_extent_.width;
  fb.height = swap_extent_.height;
  fb.layers = 1;
  return check(dev_.vkCreateFramebuffer(device_, &fb, nullptr, &canvas_framebuffer_),
               "framebuffer");
}

void VulkanDevice::destroy_canvas() {
  dev_.vkDestroyFramebuffer(device_, canvas_framebuffer_, nullptr);
  dev_.vkDestroyImageView(device_, canvas_view_, nullptr);
  dev_.vkDestroyImage(device_, canvas_, nullptr);
  dev_.vkFreeMemory(device_, canvas_memory_, nullptr);
  canvas_framebuffer_ = VK_NULL_HANDLE;
  canvas_view_ = VK_NULL_HANDLE;
  canvas_ = VK_NULL_HANDLE;
  canvas_memory_ = VK_NULL_HANDLE;
  canvas_valid_ = false;
}

Status VulkanDevice::record_canvas_frame(VkCommandBuffer cmd, const UiPass& pass, VkImage target) {
  const std::uint32_t width = swap_extent_.width, height = swap_extent_.height;
  // A canvas that does not hold the previous pass (new, resized, or a frame that failed) is
  // drawn whole, whatever the pass says.
  std::optional<PixelRect> area = canvas_valid_ ? pass.damage : std::nullopt;
  canvas_valid_ = false;
  if (area) area = within_target(*area, width, height);
  if (!area) {
    auto objects = pass_objects(swap_format_.format, PassTarget::readback);
    if (!objects) return Error{objects.error()};
    record_pass(cmd, pass, *objects, canvas_framebuffer_, width, height);
  } else if (!area->empty()) {
    auto objects = pass_objects(swap_format_.format, PassTarget::canvas);
    if (!objects) return Error{objects.error()};
    record_pass(cmd, pass, *objects, canvas_framebuffer_, width, height, &*area);
  }
  // The surface image's old content is of no use: it is overwritten whole.
  VkImageMemoryBarrier to_copy{};
  to_copy.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  to_copy.srcAccessMask = 0;
  to_copy.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_copy.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  to_copy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  to_copy.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_copy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_copy.image = target;
  to_copy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  dev_.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                            0, nullptr, 0, nullptr, 1, &to_copy);
  VkImageCopy copy{};
  copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.extent = {width, height, 1};
  dev_.vkCmdCopyImage(cmd, canvas_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  VkImageMemoryBarrier to_present = to_copy;
  to_present.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_present.dstAccessMask = 0;
  to_present.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  to_present.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  dev_.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                            VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1,
                            &to_present);
  return {};
}

}  // namespace kovra::gpu
