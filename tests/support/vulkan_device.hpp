// For tests that draw on the build's GPU device: Vulkan on Linux, Direct3D 12 in the Windows build
// (under wine that runs on Vulkan too). scripts/setup installs Mesa's software device (lavapipe),
// so wherever the tests are meant to run a device opens, and one that does not is a fault to
// report rather than a reason to skip: such a test fails. Only on a machine that has
// no Vulkan driver on purpose, and says so with KOVRA_TESTS_WITHOUT_VULKAN=1, is it skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "platform/gpu/gpu.hpp"

namespace kovra::testing {

// KOVRA_TESTS_WITHOUT_VULKAN is set to something other than "" or "0".
inline bool vulkan_absence_expected() {
  const char* value = std::getenv("KOVRA_TESTS_WITHOUT_VULKAN");
  return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

inline bool vulkan_device_opens() {
  return gpu::open_device(gpu::DeviceOptions{}).ok();
}

}  // namespace kovra::testing

// Ends the calling test when no Vulkan device opens: skipped where one is not expected, failed
// everywhere else.
#define KOVRA_REQUIRE_VULKAN_DEVICE()                                                    \
  do {                                                                                   \
    if (!::kovra::testing::vulkan_device_opens()) {                                      \
      if (::kovra::testing::vulkan_absence_expected()) {                                 \
        GTEST_SKIP() << "no Vulkan device, as KOVRA_TESTS_WITHOUT_VULKAN says";          \
      }                                                                                  \
      FAIL() << "no Vulkan device opens (install mesa-vulkan-drivers, or set "           \
                "KOVRA_TESTS_WITHOUT_VULKAN=1 on a machine that is meant to have none)"; \
    }                                                                                    \
  } while (false)
