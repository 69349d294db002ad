// Creating the Vulkan instance, surface, adapter and device, and the device's resources.
#include "platform/gpu/vulkan/device.hpp"

#include <algorithm>
#include <cstring>

namespace kovra::gpu {

namespace {

// VkXlibSurfaceCreateInfoKHR without the X11 headers: the display is a Display*, the window an XID.
struct XlibSurfaceCreateInfo {
  // Field order and types must match the Vulkan structure exactly, because a pointer to it reaches
  // the driver through the cast function pointer below.
  VkStructureType sType;
  const void* pNext;
  VkFlags flags;
  void* dpy;
  unsigned long window;
};
using CreateXlibSurface = VkResult(VKAPI_PTR*)(VkInstance, const XlibSurfaceCreateInfo*,
                                               const VkAllocationCallbacks*, VkSurfaceKHR*);

// A linear scan with exact name comparison over the list that the driver enumerated.
bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
  return std::any_of(list.begin(), list.end(), [&](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, name) == 0;
  });
}

// Only orders candidates in pick_adapter; best_rank starts at -1 there, so a device of unknown
// type (rank 0) is still accepted when nothing better exists.
int adapter_rank(VkPhysicalDeviceType type) {
  // High performance first; the software device is accepted last (tests and GPU-less machines).
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// When open() fails, the unique_ptr's destructor releases whatever handles were created before the
// failure.
Result<std::unique_ptr<Device>> open_device(DeviceOptions options) {
  auto device = std::make_unique<VulkanDevice>(std::move(options));
  if (auto status = device->open(); !status) return Error{status.error()};
  return std::unique_ptr<Device>(std::move(device));
}

// Only loads the global entry points; no instance is created.
bool vulkan_loader_available() {
  return vk::load_global().ok();
}

// The single point where a VkResult becomes a Status. Device loss latches lost_ and reaches
// on_device_lost just once, and update_texture and destroy_texture then skip GPU work. Any other
// failure goes to on_uncaptured_error. Every failure also returns the message to the caller.
Status VulkanDevice::check(VkResult result, const char* what) {
  if (result == VK_SUCCESS) return {};
  std::string message = std::string(what) + ": " + vk::result_text(result);
  if (result == VK_ERROR_DEVICE_LOST) {
    if (!lost_) {
      lost_ = true;
      if (options_.on_device_lost) options_.on_device_lost(DeviceLoss{"Unknown", message});
    }
  } else if (options_.on_uncaptured_error) {
    options_.on_uncaptured_error(message);
  }
  return Error{message};
}

// The order is required: the surface needs the instance, adapter choice needs the surface to test
// present support, and the device needs the chosen queue family.
Status VulkanDevice::open() {
  auto global = vk::load_global();
  if (!global) return Error{global.error()};
  global_ = *global;
  if (auto s = create_instance(); !s) return s;
  if (auto s = create_surface(); !s) return s;
  if (auto s = pick_adapter(); !s) return s;
  if (auto s = create_device(); !s) return s;
  return create_shared_objects();
}

Status VulkanDevice::create_instance() {
  std::uint32_t count = 0;
  // The usual two-call pattern: first the count, then the filled array.
  global_->vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  global_->vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());
  std::vector<const char*> extensions;
  // A headless device enables no instance extensions; a window requires both surface extensions or
  // opening fails.
  if (options_.window) {
    for (const char* name : {"VK_KHR_surface", "VK_KHR_xlib_surface"}) {
      if (!has_extension(available, name)) {
        return Error{std::string("no window surface support in Vulkan (") + name + " missing)"};
      }
      extensions.push_back(name);
    }
  }
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = options_.label.c_str();
  app.pEngineName = "kovra";
  app.apiVersion = VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  VkResult result = global_->vkCreateInstance(&info, nullptr, &instance_);
  if (result != VK_SUCCESS) {
    // Reset so the destructor does not destroy a handle that was never created.
    instance_ = VK_NULL_HANDLE;
    return Error{std::string("no Vulkan instance (") + vk::result_text(result) + ")"};
  }
  inst_ = vk::load_instance(*global_, instance_);
  return {};
}

Status VulkanDevice::create_surface() {
  // Without a window, surface_ stays null; pick_adapter and create_device test it to skip every
  // swapchain requirement.
  if (!options_.window) return {};
  if (options_.window->display == 0 || options_.window->window == 0) {
    return Error{"no surface (no window)"};
  }
  // Fetched through the instance function table and called through the local signature, so no X11
  // header is needed.
  auto create = reinterpret_cast<CreateXlibSurface>(inst_.create_xlib_surface);
  if (create == nullptr) return Error{"no surface (vkCreateXlibSurfaceKHR missing)"};
  XlibSurfaceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
  info.dpy = reinterpret_cast<void*>(options_.window->display);
  info.window = static_cast<unsigned long>(options_.window->window);
  VkResult result = create(instance_, &info, nullptr, &surface_);
  if (result != VK_SUCCESS) {
    surface_ = VK_NULL_HANDLE;
    return Error{std::string("no surface (") + vk::result_text(result) + ")"};
  }
  return {};
}

// For each device: with a surface it must offer VK_KHR_swapchain; its first graphics family (that
// can present, when there is a surface) is taken, and only then is its rank compared. Example: an
// integrated GPU (3) listed before a discrete one (4) loses to it; on equal ranks the earlier
// device stays, because the comparison is strict.
Status VulkanDevice::pick_adapter() {
  std::uint32_t count = 0;
  inst_.vkEnumeratePhysicalDevices(instance_, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  inst_.vkEnumeratePhysicalDevices(instance_, &count, devices.data());
  int best_rank = -1;
  for (VkPhysicalDevice candidate : devices) {
    VkPhysicalDeviceProperties props{};
    inst_.vkGetPhysicalDeviceProperties(candidate, &props);
    if (surface_ != VK_NULL_HANDLE) {
      std::uint32_t ext_count = 0;
      inst_.vkEnumerateDeviceExtensionProperties(candidate, nullptr, &ext_count, nullptr);
      std::vector<VkExtensionProperties> exts(ext_count);
      inst_.vkEnumerateDeviceExtensionProperties(candidate, nullptr, &ext_count, exts.data());
      if (!has_extension(exts, "VK_KHR_swapchain")) continue;
    }
    std::uint32_t family_count = 0;
    inst_.vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    inst_.vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, families.data());
    for (std::uint32_t f = 0; f < family_count; ++f) {
      if ((families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) continue;
      if (surface_ != VK_NULL_HANDLE) {
        VkBool32 present = VK_FALSE;
        inst_.vkGetPhysicalDeviceSurfaceSupportKHR(candidate, f, surface_, &present);
        if (present != VK_TRUE) continue;
      }
      int rank = adapter_rank(props.deviceType);
      if (rank > best_rank) {
        best_rank = rank;
        physical_ = candidate;
        queue_family_ = f;
        adapter_name_ = props.deviceName;
        // The limit that create_texture checks sizes against.
        max_texture_dimension_ = props.limits.maxImageDimension2D;
      }
      // Only the first suitable family of a device is considered, whether or not it beat the
      // current best.
      break;
    }
  }
  // physical_ is still null only when no device passed the checks above.
  if (physical_ == VK_NULL_HANDLE) {
    return Error{surface_ != VK_NULL_HANDLE ? "no adapter that can draw into the window"
                                            : "no adapter"};
  }
  inst_.vkGetPhysicalDeviceMemoryProperties(physical_, &memory_props_);
  return {};
}

// One queue from the chosen family. The swapchain extension is enabled only with a surface, which
// matches the extension check in pick_adapter.
Status VulkanDevice::create_device() {
  float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = queue_family_;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  const char* swapchain_ext = "VK_KHR_swapchain";
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  if (surface_ != VK_NULL_HANDLE) {
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &swapchain_ext;
  }
  VkResult result = inst_.vkCreateDevice(physical_, &info, nullptr, &device_);
  if (result != VK_SUCCESS) {
    device_ = VK_NULL_HANDLE;
    return Error{std::string("no device (") + vk::result_text(result) + ")"};
  }
  auto functions = vk::load_device(inst_, device_, surface_ != VK_NULL_HANDLE);
  // dev_ is not filled yet, so vkDestroyDevice is fetched directly; device_ is then nulled so the
  // destructor skips the whole device teardown.
  if (!functions) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDevice>(
        inst_.vkGetDeviceProcAddr(device_, "vkDestroyDevice"));
    if (destroy != nullptr) destroy(device_, nullptr);
    device_ = VK_NULL_HANDLE;
    return Error{functions.error()};
  }
  dev_ = *functions;
  dev_.vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
  return {};
}

Status VulkanDevice::create_shared_objects() {
  VkCommandPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets upload_cmd_ be reset on its own in update_texture.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = queue_family_;
  if (auto s =
          check(dev_.vkCreateCommandPool(device_, &pool, nullptr, &command_pool_), "command pool");
      !s) {
    return s;
  }
  VkCommandBuffer buffers[2];
  VkCommandBufferAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  alloc.commandPool = command_pool_;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  // Two primary buffers: buffers[0] becomes frame_cmd_ and buffers[1] upload_cmd_.
  alloc.commandBufferCount = 2;
  if (auto s = check(dev_.vkAllocateCommandBuffers(device_, &alloc, buffers), "command buffers");
      !s) {
    return s;
  }
  frame_cmd_ = buffers[0];
  upload_cmd_ = buffers[1];
  // Created unsignalled; submit_one_shot resets before each use anyway, and wait_frame waits only
  // while frame_pending_ is set.
  VkFenceCreateInfo fence{};
  fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (auto s = check(dev_.vkCreateFence(device_, &fence, nullptr, &frame_fence_), "fence"); !s) {
    return s;
  }
  if (auto s = check(dev_.vkCreateFence(device_, &fence, nullptr, &upload_fence_), "fence"); !s) {
    return s;
  }
  VkSamplerCreateInfo sampler{};
  sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  sampler.magFilter = VK_FILTER_LINEAR;
  sampler.minFilter = VK_FILTER_LINEAR;
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.maxLod = 0.25f;
  if (auto s = check(dev_.vkCreateSampler(device_, &sampler, nullptr, &sampler_), "sampler"); !s) {
    return s;
  }
  VkDescriptorSetLayoutBinding binding{};
  binding.binding = 0;
  binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  binding.descriptorCount = 1;
  binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  // The sampler is immutable in the layout, so create_texture's descriptor write carries only the
  // image view.
  binding.pImmutableSamplers = &sampler_;
  VkDescriptorSetLayoutCreateInfo layout{};
  layout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  layout.bindingCount = 1;
  layout.pBindings = &binding;
  if (auto s = check(dev_.vkCreateDescriptorSetLayout(device_, &layout, nullptr, &set_layout_),
                     "descriptor set layout");
      !s) {
    return s;
  }
  VkPushConstantRange push{};
  push.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
  // Four floats for the vertex stage, the size of what clip_transform returns.
  push.size = 4 * sizeof(float);
  VkPipelineLayoutCreateInfo pipeline_layout{};
  pipeline_layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  pipeline_layout.setLayoutCount = 1;
  pipeline_layout.pSetLayouts = &set_layout_;
  pipeline_layout.pushConstantRangeCount = 1;
  pipeline_layout.pPushConstantRanges = &push;
  if (auto s =
          check(dev_.vkCreatePipelineLayout(device_, &pipeline_layout, nullptr, &pipeline_layout_),
                "pipeline layout");
      !s) {
    return s;
  }
  VkSemaphoreCreateInfo semaphore{};
  semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  return check(dev_.vkCreateSemaphore(device_, &semaphore, nullptr, &acquired_), "semaphore");
}

VulkanDevice::~VulkanDevice() {
  if (device_ != VK_NULL_HANDLE) {
    // Waits for all queued work first, since none of these objects may be destroyed while in use.
    // Handles that were never created are still VK_NULL_HANDLE, which every destroy call here
    // accepts.
    dev_.vkDeviceWaitIdle(device_);
    destroy_swapchain();
    for (auto& [format, pipeline] : pipelines_) dev_.vkDestroyPipeline(device_, pipeline, nullptr);
    for (auto& [key, pass] : render_passes_) dev_.vkDestroyRenderPass(device_, pass, nullptr);
    destroy_host_buffer(vertices_);
    destroy_host_buffer(indices_);
    destroy_host_buffer(staging_);
    for (VkDescriptorPool pool : pools_) dev_.vkDestroyDescriptorPool(device_, pool, nullptr);
    dev_.vkDestroySemaphore(device_, acquired_, nullptr);
    dev_.vkDestroyPipelineLayout(device_, pipeline_layout_, nullptr);
    dev_.vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
    dev_.vkDestroySampler(device_, sampler_, nullptr);
    dev_.vkDestroyFence(device_, frame_fence_, nullptr);
    dev_.vkDestroyFence(device_, upload_fence_, nullptr);
    dev_.vkDestroyCommandPool(device_, command_pool_, nullptr);
    dev_.vkDestroyDevice(device_, nullptr);
  }
  if (instance_ != VK_NULL_HANDLE) {
    // The surface must go before the instance that made it.
    if (surface_ != VK_NULL_HANDLE) inst_.vkDestroySurfaceKHR(instance_, surface_, nullptr);
    inst_.vkDestroyInstance(instance_, nullptr);
  }
}

// Two passes: first wanted plus preferred, then wanted alone. Example: host buffers want
// HOST_VISIBLE and prefer HOST_COHERENT; if no allowed type is coherent, the second pass takes a
// plain host-visible one. create_image passes wanted 0, so its second pass accepts any type
// allowed by bits.
Result<std::uint32_t> VulkanDevice::memory_type(std::uint32_t bits, VkMemoryPropertyFlags wanted,
                                                VkMemoryPropertyFlags preferred) {
  for (int pass = 0; pass < 2; ++pass) {
    VkMemoryPropertyFlags flags = pass == 0 ? (wanted | preferred) : wanted;
    for (std::uint32_t i = 0; i < memory_props_.memoryTypeCount; ++i) {
      if ((bits & (1u << i)) != 0 &&
          (memory_props_.memoryTypes[i].propertyFlags & flags) == flags) {
        return i;
      }
    }
  }
  return Error{"no suitable GPU memory type"};
}

// Creates a buffer whose memory stays mapped until destroy_host_buffer.
Result<HostBuffer> VulkanDevice::create_host_buffer(VkDeviceSize size, VkBufferUsageFlags usage) {
  HostBuffer out;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (auto s = check(dev_.vkCreateBuffer(device_, &info, nullptr, &out.buffer), "buffer"); !s) {
    return Error{s.error()};
  }
  VkMemoryRequirements req{};
  dev_.vkGetBufferMemoryRequirements(device_, out.buffer, &req);
  auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                          VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (!type) {
    dev_.vkDestroyBuffer(device_, out.buffer, nullptr);
    return Error{type.error()};
  }
  // Recorded so writers know whether they must flush after writing through the mapping (see
  // update_texture).
  out.coherent =
      (memory_props_.memoryTypes[*type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = *type;
  Status s = check(dev_.vkAllocateMemory(device_, &alloc, nullptr, &out.memory), "memory");
  // Each step runs only if the previous one succeeded; on failure destroy_host_buffer releases
  // just the parts that exist.
  if (s) s = check(dev_.vkBindBufferMemory(device_, out.buffer, out.memory, 0), "bind memory");
  if (s) s = check(dev_.vkMapMemory(device_, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped), "map");
  if (!s) {
    destroy_host_buffer(out);
    return Error{s.error()};
  }
  // Set only on success, because ensure_host_buffer compares against it.
  out.size = size;
  return out;
}

void VulkanDevice::destroy_host_buffer(HostBuffer& buffer) {
  if (buffer.memory != VK_NULL_HANDLE) {
    if (buffer.mapped != nullptr) dev_.vkUnmapMemory(device_, buffer.memory);
    dev_.vkFreeMemory(device_, buffer.memory, nullptr);
  }
  if (buffer.buffer != VK_NULL_HANDLE) dev_.vkDestroyBuffer(device_, buffer.buffer, nullptr);
  buffer = HostBuffer{};
}

// Grows only, and the old contents are lost. Example: a request for 100 KiB makes 150 KiB, and a
// request for 10 KiB makes the 64 KiB minimum. If creation fails, the buffer is left empty with
// size 0, so the next call tries again.
Status VulkanDevice::ensure_host_buffer(HostBuffer& buffer, VkDeviceSize size,
                                        VkBufferUsageFlags usage) {
  if (buffer.size >= size) return {};
  destroy_host_buffer(buffer);
  VkDeviceSize grown = std::max<VkDeviceSize>(size + size / 2, 64 * 1024);
  auto created = create_host_buffer(grown, usage);
  if (!created) return Error{created.error()};
  buffer = *created;
  return {};
}

// Tries only the newest pool. On any failure it creates a new pool of 64 sets and retries once.
// pool_out records the owning pool so destroy_texture can free the set back to it.
Result<VkDescriptorSet> VulkanDevice::allocate_set(VkDescriptorPool& pool_out) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!pools_.empty()) {
      VkDescriptorSetAllocateInfo alloc{};
      alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
      alloc.descriptorPool = pools_.back();
      alloc.descriptorSetCount = 1;
      alloc.pSetLayouts = &set_layout_;
      VkDescriptorSet set = VK_NULL_HANDLE;
      if (dev_.vkAllocateDescriptorSets(device_, &alloc, &set) == VK_SUCCESS) {
        pool_out = pools_.back();
        return set;
      }
    }
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Needed so destroy_texture can free single sets.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = 64;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (auto s =
            check(dev_.vkCreateDescriptorPool(device_, &info, nullptr, &pool), "descriptor pool");
        !s) {
      return Error{s.error()};
    }
    pools_.push_back(pool);
  }
  // Reached only when even a freshly created pool refused the allocation.
  return Error{"descriptor set allocation failed"};
}

// One mip level and one layer, optimal tiling, contents undefined at first; callers set the usage,
// and create_canvas also replaces the format.
VkImageCreateInfo VulkanDevice::rgba8_image_info(std::uint32_t width, std::uint32_t height,
                                                 VkImageUsageFlags usage) {
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  return info;
}

// On a failure after vkCreateImage, the handles made so far stay in the out-parameters, so the
// owner's teardown (destroy_texture or destroy_canvas) releases them.
Status VulkanDevice::create_image(const VkImageCreateInfo& info, VkImage& image,
                                  VkDeviceMemory& memory, VkImageView& view, const char* what) {
  if (auto s = check(dev_.vkCreateImage(device_, &info, nullptr, &image), what); !s) return s;
  VkMemoryRequirements req{};
  dev_.vkGetImageMemoryRequirements(device_, image, &req);
  // Device-local memory is preferred but not required.
  auto type = memory_type(req.memoryTypeBits, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!type) return Error{type.error()};
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = *type;
  if (auto s = check(dev_.vkAllocateMemory(device_, &alloc, nullptr, &memory), "memory"); !s) {
    return s;
  }
  if (auto s = check(dev_.vkBindImageMemory(device_, image, memory, 0), "bind memory"); !s) {
    return s;
  }
  return create_view(image, info.format, view);
}

Status VulkanDevice::create_view(VkImage image, VkFormat format, VkImageView& view) {
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  return check(dev_.vkCreateImageView(device_, &info, nullptr, &view), "view");
}

// The texture object exists before its image, so an early return lets its destructor release the
// parts made so far. The descriptor names the shader-read layout, which each upload leaves the
// image in.
Result<std::unique_ptr<Texture>> VulkanDevice::create_texture(std::uint32_t width,
                                                              std::uint32_t height) {
  if (auto fits = size_within_limits("texture", width, height, max_texture_dimension_); !fits) {
    return Error{fits.error()};
  }
  auto texture = std::make_unique<VulkanTexture>(*this, width, height);
  const VkImageCreateInfo info =
      rgba8_image_info(width, height, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
  if (auto s = create_image(info, texture->image, texture->memory, texture->view, "texture"); !s) {
    return Error{s.error()};
  }
  auto set = allocate_set(texture->pool);
  if (!set) return Error{set.error()};
  texture->set = *set;
  VkDescriptorImageInfo image_info{};
  image_info.imageView = texture->view;
  image_info.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = texture->set;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image_info;
  dev_.vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
  return std::unique_ptr<Texture>(std::move(texture));
}

Status VulkanDevice::update_texture(Texture& base, std::uint32_t x, std::uint32_t y,
                                    std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) {
  auto& texture = static_cast<VulkanTexture&>(base);
  if (lost_) return Error{"device lost"};
  // An empty region succeeds without touching the GPU.
  if (width == 0 || height == 0) return {};
  // Summed in 64 bits so a large x cannot wrap. Example: in a 256-wide texture, x 200 with width
  // 64 reaches 264 and is refused.
  if (std::uint64_t{x} + width > texture.width_ || std::uint64_t{y} + height > texture.height_) {
    return Error{"texture update outside the texture"};
  }
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  // rgba holds tightly packed rows of width * 4 bytes; any bytes beyond that count are ignored.
  if (rgba.size() < bytes) return Error{"texture update with too few bytes"};
  // A frame still in flight may sample the texture.
  if (auto s = wait_frame(); !s) return s;
  if (auto s = ensure_host_buffer(staging_, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT); !s) return s;
  std::memcpy(staging_.mapped, rgba.data(), bytes);
  // Non-coherent memory needs the whole mapping flushed before the GPU reads it.
  if (!staging_.coherent) {
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, staging_.memory, 0,
                              VK_WHOLE_SIZE};
    dev_.vkFlushMappedMemoryRanges(device_, 1, &range);
  }
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  dev_.vkResetCommandBuffer(upload_cmd_, 0);
  dev_.vkBeginCommandBuffer(upload_cmd_, &begin);
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  // Before the first upload the image has never been written, so it comes from UNDEFINED with no
  // earlier reads to wait for. Later uploads start from the shader-read layout that the previous
  // upload left.
  barrier.srcAccessMask = texture.initialized ? VK_ACCESS_SHADER_READ_BIT : 0;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.oldLayout =
      texture.initialized ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = texture.image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  dev_.vkCmdPipelineBarrier(upload_cmd_, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                            VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageOffset = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0};
  copy.imageExtent = {width, height, 1};
  dev_.vkCmdCopyBufferToImage(upload_cmd_, staging_.buffer, texture.image,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  dev_.vkCmdPipelineBarrier(upload_cmd_, VK_PIPELINE_STAGE_TRANSFER_BIT,
                            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                            &barrier);
  dev_.vkEndCommandBuffer(upload_cmd_);
  // The submit blocks until the copy is done, so staging_ may be overwritten on the next call. The
  // texture counts as initialized only after success.
  if (auto s = submit_one_shot(upload_cmd_); !s) return s;
  texture.initialized = true;
  return {};
}

Status VulkanDevice::submit_one_shot(VkCommandBuffer cmd) {
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  // Reset first, because the previous wait left the fence signalled.
  if (auto s = check(dev_.vkResetFences(device_, 1, &upload_fence_), "reset fence"); !s) return s;
  if (auto s = check(dev_.vkQueueSubmit(queue_, 1, &submit, upload_fence_), "submit"); !s) {
    return s;
  }
  return check(dev_.vkWaitForFences(device_, 1, &upload_fence_, VK_TRUE, UINT64_MAX), "wait");
}

Status VulkanDevice::wait_frame() {
  if (!frame_pending_) return {};
  // Cleared before waiting, so after a failed wait the same frame is not waited for again.
  frame_pending_ = false;
  return check(dev_.vkWaitForFences(device_, 1, &frame_fence_, VK_TRUE, UINT64_MAX),
               "wait for frame");
}

void VulkanDevice::destroy_texture(VulkanTexture& texture) {
  // The wait is skipped after device loss, where it could only fail again.
  if (!lost_) (void)wait_frame();
  if (texture.set != VK_NULL_HANDLE) {
    // Returned to the pool it was allocated from, which allocate_set recorded.
    dev_.vkFreeDescriptorSets(device_, texture.pool, 1, &texture.set);
  }
  dev_.vkDestroyImageView(device_, texture.view, nullptr);
  dev_.vkDestroyImage(device_, texture.image, nullptr);
  dev_.vkFreeMemory(device_, texture.memory, nullptr);
}

VulkanTexture::~VulkanTexture() {
  // Relies on device_, so a texture must be destroyed before its device.
  device_->destroy_texture(*this);
}

}  // namespace kovra::gpu
