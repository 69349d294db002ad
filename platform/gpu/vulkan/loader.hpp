// The Vulkan loader, opened at run time: the program never links libvulkan, so it starts (and runs
// headless) on machines without it. Function tables are filled per instance and per device.
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "platform/result.hpp"

namespace kovra::gpu::vk {

// Each list takes a macro X and applies it to every name, so one list yields both the struct
// fields (through KOVRA_VK_DECLARE) and the lookup loops in loader.cpp. Adding a name adds a field
// and a lookup, and the name must match a PFN_ type from vulkan.h. Names in this list are resolved
// with a null instance, and all of them are required.
#define KOVRA_VK_GLOBAL_FUNCTIONS(X) \
  X(vkCreateInstance)                \
  X(vkEnumerateInstanceExtensionProperties)

// Resolved with a real instance and never checked, so any entry here may be null.
// vkGetDeviceProcAddr must stay in this list, because load_device calls it for every device
// function.
#define KOVRA_VK_INSTANCE_FUNCTIONS(X)         \
  X(vkDestroyInstance)                         \
  X(vkEnumeratePhysicalDevices)                \
  X(vkGetPhysicalDeviceProperties)             \
  X(vkGetPhysicalDeviceQueueFamilyProperties)  \
  X(vkGetPhysicalDeviceMemoryProperties)       \
  X(vkGetPhysicalDeviceFormatProperties)       \
  X(vkCreateDevice)                            \
  X(vkGetDeviceProcAddr)                       \
  X(vkEnumerateDeviceExtensionProperties)      \
  X(vkDestroySurfaceKHR)                       \
  X(vkGetPhysicalDeviceSurfaceSupportKHR)      \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR)      \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR)

// All required: load_device fails if any one of these resolves to null.
#define KOVRA_VK_DEVICE_FUNCTIONS(X) \
  X(vkDestroyDevice)                 \
  X(vkGetDeviceQueue)                \
  X(vkDeviceWaitIdle)                \
  X(vkQueueSubmit)                   \
  X(vkQueueWaitIdle)                 \
  X(vkCreateBuffer)                  \
  X(vkDestroyBuffer)                 \
  X(vkGetBufferMemoryRequirements)   \
  X(vkBindBufferMemory)              \
  X(vkCreateImage)                   \
  X(vkDestroyImage)                  \
  X(vkGetImageMemoryRequirements)    \
  X(vkBindImageMemory)               \
  X(vkCreateImageView)               \
  X(vkDestroyImageView)              \
  X(vkAllocateMemory)                \
  X(vkFreeMemory)                    \
  X(vkMapMemory)                     \
  X(vkUnmapMemory)                   \
  X(vkFlushMappedMemoryRanges)       \
  X(vkInvalidateMappedMemoryRanges)  \
  X(vkCreateSampler)                 \
  X(vkDestroySampler)                \
  X(vkCreateDescriptorSetLayout)     \
  X(vkDestroyDescriptorSetLayout)    \
  X(vkCreateDescriptorPool)          \
  X(vkDestroyDescriptorPool)         \
  X(vkAllocateDescriptorSets)        \
  X(vkFreeDescriptorSets)            \
  X(vkUpdateDescriptorSets)          \
  X(vkCreatePipelineLayout)          \
  X(vkDestroyPipelineLayout)         \
  X(vkCreateShaderModule)            \
  X(vkDestroyShaderModule)           \
  X(vkCreateGraphicsPipelines)       \
  X(vkDestroyPipeline)               \
  X(vkCreateRenderPass)              \
  X(vkDestroyRenderPass)             \
  X(vkCreateFramebuffer)             \
  X(vkDestroyFramebuffer)            \
  X(vkCreateCommandPool)             \
  X(vkDestroyCommandPool)            \
  X(vkAllocateCommandBuffers)        \
  X(vkFreeCommandBuffers)            \
  X(vkBeginCommandBuffer)            \
  X(vkEndCommandBuffer)              \
  X(vkResetCommandBuffer)            \
  X(vkCreateFence)                   \
  X(vkDestroyFence)                  \
  X(vkWaitForFences)                 \
  X(vkResetFences)                   \
  X(vkCreateSemaphore)               \
  X(vkDestroySemaphore)              \
  X(vkCmdBeginRenderPass)            \
  X(vkCmdEndRenderPass)              \
  X(vkCmdBindPipeline)               \
  X(vkCmdBindVertexBuffers)          \
  X(vkCmdBindIndexBuffer)            \
  X(vkCmdBindDescriptorSets)         \
  X(vkCmdPushConstants)              \
  X(vkCmdSetViewport)                \
  X(vkCmdSetScissor)                 \
  X(vkCmdDrawIndexed)                \
  X(vkCmdPipelineBarrier)            \
  X(vkCmdCopyBufferToImage)          \
  X(vkCmdCopyImageToBuffer)          \
  X(vkCmdCopyImage)                  \
  X(vkCmdClearAttachments)

// Present only on devices created for a window.
#define KOVRA_VK_SWAPCHAIN_FUNCTIONS(X) \
  X(vkCreateSwapchainKHR)               \
  X(vkDestroySwapchainKHR)              \
  X(vkGetSwapchainImagesKHR)            \
  X(vkAcquireNextImageKHR)              \
  X(vkQueuePresentKHR)

// Declares a field named after the function, with its PFN_ type, starting as null so an entry that
// was never loaded compares equal to nullptr.
#define KOVRA_VK_DECLARE(name) PFN_##name name = nullptr;

// vkGetInstanceProcAddr is declared by hand because it comes from dlsym, while the rest of this
// table is fetched through it.
struct GlobalFunctions {
  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
  KOVRA_VK_GLOBAL_FUNCTIONS(KOVRA_VK_DECLARE)
};
// Filled by load_instance for one instance and returned by value.
struct InstanceFunctions {
  KOVRA_VK_INSTANCE_FUNCTIONS(KOVRA_VK_DECLARE)
  PFN_vkVoidFunction create_xlib_surface = nullptr;  // vkCreateXlibSurfaceKHR, when enabled
};
// The swapchain fields stay null for a device loaded with swapchain set to false.
struct DeviceFunctions {
  KOVRA_VK_DEVICE_FUNCTIONS(KOVRA_VK_DECLARE)
  KOVRA_VK_SWAPCHAIN_FUNCTIONS(KOVRA_VK_DECLARE)
};

// Opens the loader once per process (it stays open); the error names what is missing.
Result<const GlobalFunctions*> load_global();
// Functions the instance has; a null entry for extensions it lacks.
InstanceFunctions load_instance(const GlobalFunctions& global, VkInstance instance);
// inst must come from load_instance for the instance that created device; the error names the
// first missing function.
Result<DeviceFunctions> load_device(const InstanceFunctions& inst, VkDevice device, bool swapchain);

// Text of a VkResult for messages.
const char* result_text(VkResult result);

}  // namespace kovra::gpu::vk
