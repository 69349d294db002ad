// The program opens the GPU loader at run time: it must not be among its dynamic entries, so the
// program starts (and runs headless) on a machine without Vulkan.
#include <gtest/gtest.h>

#include "tests/support/subprocess.hpp"

namespace {

TEST(RuntimeLibraries, TheProgramDoesNotLinkTheVulkanLoader) {
  const auto result = kovra::test::run_process(
      "/usr/bin/readelf", {"-d", KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("(NEEDED)"), std::string::npos);
  EXPECT_EQ(result.out.find("libvulkan"), std::string::npos) << result.out;
}

}  // namespace
