/*
 * Finds Vulkan entry points at run time in three tiers, and each tier needs the table from the one
 * before. load_global opens the loader library once per process and resolves vkGetInstanceProcAddr
 * plus the global list. load_instance resolves instance functions through that pointer.
 * load_device uses the instance table's vkGetDeviceProcAddr for device functions. The X-macro
 * lists in the header drive both the table fields and the lookups here, and result_text turns a
 * VkResult into short message text.
 */
#include "platform/gpu/vulkan/loader.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace kovra::gpu::vk {

// The statics live for the whole process. call_once makes concurrent first callers wait for a
// single load, and later calls return the cached pointer or the cached error. A failed load is
// never retried, because the flag is spent even when error is set. The library handle is never
// closed, so the resolved pointers stay valid.
Result<const GlobalFunctions*> load_global() {
  static GlobalFunctions functions;
  static std::string error;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    // The unversioned name is tried only when the versioned one cannot be opened.
    if (library == nullptr) library = dlopen("libvulkan.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      error = "no Vulkan loader (libvulkan.so.1 could not be opened)";
      return;
    }
    // dlsym hands back an object pointer; the loader's entry is a function.
    functions.vkGetInstanceProcAddr =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
    if (functions.vkGetInstanceProcAddr == nullptr) {
      error = "no Vulkan loader (vkGetInstanceProcAddr missing)";
      return;
    }
// Expands once per name in the global list, looking each up with a null instance. The first null
// entry ends the load with an error naming that function, so the whole result is an error even
// though earlier fields were filled.
#define KOVRA_VK_LOAD_GLOBAL(name)                                                          \
  functions.name =                                                                          \
      reinterpret_cast<PFN_##name>(functions.vkGetInstanceProcAddr(VK_NULL_HANDLE, #name)); \
  if (functions.name == nullptr) {                                                          \
    error = "no Vulkan loader (" #name " missing)";                                         \
    return;                                                                                 \
  }
    KOVRA_VK_GLOBAL_FUNCTIONS(KOVRA_VK_LOAD_GLOBAL)
#undef KOVRA_VK_LOAD_GLOBAL
  });
  // error stays empty only when every lookup above succeeded.
  if (!error.empty()) return Error{error};
  return &functions;
}

// Unlike the other tiers, nothing here is checked: any function the instance lacks stays null, and
// callers must test an entry before calling it.
InstanceFunctions load_instance(const GlobalFunctions& global, VkInstance instance) {
  InstanceFunctions functions;
#define KOVRA_VK_LOAD_INSTANCE(name) \
  functions.name = reinterpret_cast<PFN_##name>(global.vkGetInstanceProcAddr(instance, #name));
  KOVRA_VK_INSTANCE_FUNCTIONS(KOVRA_VK_LOAD_INSTANCE)
#undef KOVRA_VK_LOAD_INSTANCE
  functions.create_xlib_surface = global.vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR");
  return functions;
}

// Every listed device function must resolve, or the whole table is dropped with an error naming
// the first missing one. Swapchain functions are looked up only when swapchain is true; otherwise
// those fields stay null.
Result<DeviceFunctions> load_device(const InstanceFunctions& inst, VkDevice device,
                                    bool swapchain) {
  DeviceFunctions functions;
#define KOVRA_VK_LOAD_DEVICE(name)                                                        \
  functions.name = reinterpret_cast<PFN_##name>(inst.vkGetDeviceProcAddr(device, #name)); \
  if (functions.name == nullptr) return Error{"no device (" #name " missing)"};
  KOVRA_VK_DEVICE_FUNCTIONS(KOVRA_VK_LOAD_DEVICE)
  if (swapchain) {
    KOVRA_VK_SWAPCHAIN_FUNCTIONS(KOVRA_VK_LOAD_DEVICE)
  }
#undef KOVRA_VK_LOAD_DEVICE
  return functions;
}

// Any code not listed, including other non-error codes, falls to the generic text.
const char* result_text(VkResult result) {
  switch (result) {
    case VK_SUCCESS:
      return "success";
    case VK_NOT_READY:
      return "not ready";
    case VK_TIMEOUT:
      return "timeout";
    case VK_SUBOPTIMAL_KHR:
      return "suboptimal";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return "out of device memory";
    case VK_ERROR_INITIALIZATION_FAILED:
      return "initialization failed";
    case VK_ERROR_DEVICE_LOST:
      return "device lost";
    case VK_ERROR_MEMORY_MAP_FAILED:
      return "memory map failed";
    case VK_ERROR_LAYER_NOT_PRESENT:
      return "layer not present";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
      return "extension not present";
    case VK_ERROR_FEATURE_NOT_PRESENT:
      return "feature not present";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
      return "incompatible driver";
    case VK_ERROR_TOO_MANY_OBJECTS:
      return "too many objects";
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
      return "format not supported";
    case VK_ERROR_SURFACE_LOST_KHR:
      return "surface lost";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
      return "native window in use";
    case VK_ERROR_OUT_OF_DATE_KHR:
      return "out of date";
    default:
      return "Vulkan error";
  }
}

}  // namespace kovra::gpu::vk
