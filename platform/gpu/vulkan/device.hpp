// The Vulkan implementation of gpu::Device (internal to the GPU layer).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "platform/gpu/vulkan/loader.hpp"

namespace kovra::gpu {

class VulkanDevice;

class VulkanTexture final : public Texture {
 public:
  VulkanTexture(VulkanDevice& device, std::uint32_t width, std::uint32_t height)
      : device_(&device), width_(width), height_(height) {}
  ~VulkanTexture() override;
  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }

  VulkanDevice* device_;
  std::uint32_t width_, height_;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  bool initialized = false;  // written at least once (layout is shader-read)
};

// A host-visible buffer, mapped for its lifetime.
struct HostBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  VkDeviceSize size = 0;
  bool coherent = true;
};

class VulkanDevice final : public Device {
 public:
  explicit VulkanDevice(DeviceOptions options) : options_(std::move(options)) {}
  ~VulkanDevice() override;

  Status open();

  std::uint32_t max_texture_dimension() const override { return max_texture_dimension_; }
  std::string adapter_name() const override { return adapter_name_; }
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

  void destroy_texture(VulkanTexture& texture);

 private:
  // What a render pass draws into: a surface image, an image read back or copied from (cleared
  // first), or the window's canvas (kept from the frame before).
  enum class PassTarget { present, readback, canvas };
  struct PassObjects {
    VkRenderPass render_pass = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
  };
  struct SwapImage {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkSemaphore rendered = VK_NULL_HANDLE;
  };

  Status check(VkResult result, const char* what);
  Status create_instance();
  Status create_surface();
  Status pick_adapter();
  Status create_device();
  Status create_shared_objects();
  Result<PassObjects> pass_objects(VkFormat format, PassTarget target);
  Result<VkRenderPass> render_pass_for(VkFormat format, PassTarget target);
  Result<VkPipeline> pipeline_for(VkFormat format, VkRenderPass render_pass);
  Result<std::array<VkShaderModule, 2>> ui_shader_modules();
  Result<std::uint32_t> memory_type(std::uint32_t bits, VkMemoryPropertyFlags wanted,
                                    VkMemoryPropertyFlags preferred = 0);
  Result<HostBuffer> create_host_buffer(VkDeviceSize size, VkBufferUsageFlags usage);
  // A single-sample, optimally tiled 8-bit RGBA image of one mip level, for textures and
  // offscreen targets alike.
  static VkImageCreateInfo rgba8_image_info(std::uint32_t width, std::uint32_t height,
                                            VkImageUsageFlags usage);
  // A 2D colour view of the whole of `image`.
  Status create_view(VkImage image, VkFormat format, VkImageView& view);
  // Creates the image, its device memory and a 2D colour view of it; on failure the handles made
  // so far are left for the caller to destroy.
  Status create_image(const VkImageCreateInfo& info, VkImage& image, VkDeviceMemory& memory,
                      VkImageView& view, const char* what);
  void destroy_host_buffer(HostBuffer& buffer);
  Status ensure_host_buffer(HostBuffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage);
  Result<VkDescriptorSet> allocate_set(VkDescriptorPool& pool_out);
  Status wait_frame();
  Status upload_geometry(const UiPass& pass);
  // Draws the pass into the framebuffer; with an area, only inside it (cleared there first; the
  // render pass must load the rest).
  void record_pass(VkCommandBuffer cmd, const UiPass& pass, const PassObjects& objects,
                   VkFramebuffer framebuffer, std::uint32_t width, std::uint32_t height,
                   const PixelRect* area = nullptr);
  // Canvas presentation: the pass is drawn into a persistent image of the surface's size, only
  // where it can have changed, and the whole canvas is copied into the surface image.
  Status create_canvas();
  void destroy_canvas();
  Status record_canvas_frame(VkCommandBuffer cmd, const UiPass& pass, VkImage target);
  Status submit_one_shot(VkCommandBuffer cmd);
  void destroy_swapchain(VkSwapchainKHR keep_old = VK_NULL_HANDLE);
  Status build_swapchain();
  // A view, a framebuffer and a "rendered" semaphore for each image of the new swapchain.
  Status create_swap_images(VkRenderPass render_pass, VkExtent2D extent);

  DeviceOptions options_;
  const vk::GlobalFunctions* global_ = nullptr;
  vk::InstanceFunctions inst_{};
  vk::DeviceFunctions dev_{};
  VkInstance instance_ = VK_NULL_HANDLE;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory_props_{};
  std::uint32_t queue_family_ = 0;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  std::uint32_t max_texture_dimension_ = 0;
  std::string adapter_name_;
  bool lost_ = false;

  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  VkCommandBuffer frame_cmd_ = VK_NULL_HANDLE;
  VkCommandBuffer upload_cmd_ = VK_NULL_HANDLE;
  VkFence frame_fence_ = VK_NULL_HANDLE;
  VkFence upload_fence_ = VK_NULL_HANDLE;
  bool frame_pending_ = false;
  VkSampler sampler_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  std::vector<VkDescriptorPool> pools_;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  std::map<std::pair<VkFormat, PassTarget>, VkRenderPass> render_passes_;
  std::map<VkFormat, VkPipeline> pipelines_;
  HostBuffer vertices_, indices_, staging_;

  // Window presentation.
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  std::vector<SwapImage> swap_images_;
  VkSemaphore acquired_ = VK_NULL_HANDLE;
  VkSurfaceFormatKHR swap_format_{};
  std::uint32_t wanted_width_ = 0, wanted_height_ = 0;
  VkExtent2D swap_extent_{};
  bool swapchain_stale_ = false;
  bool surface_configured_ = false;

  // The canvas (when the surface images can be copied into).
  VkImage canvas_ = VK_NULL_HANDLE;
  VkDeviceMemory canvas_memory_ = VK_NULL_HANDLE;
  VkImageView canvas_view_ = VK_NULL_HANDLE;
  VkFramebuffer canvas_framebuffer_ = VK_NULL_HANDLE;
  bool canvas_valid_ = false;  // holds the last pass drawn: a partial redraw can build on it
};

}  // namespace kovra::gpu
