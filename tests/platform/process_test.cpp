#include "platform/process/process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovra {
namespace {

TEST(ProcessInfo, ProgramPathNamesThisTestProgram) {
  const auto program = current_program_path();
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->is_absolute()) << program->native().size();
  EXPECT_EQ(program->stem(), std::filesystem::path("platform_process_test"));
}

// A list the caller made up is UTF-8 already and is taken as it is, bad bytes included (the
// command line's parser reports those), without the program name.
TEST(ProcessInfo, MadeUpArgumentListsAreTakenAsTheyAre) {
  const char* const argv[] = {"program", "--input", "Zo\xC3\xAB", "bad\xFF"};
  EXPECT_EQ(process_arguments(4, argv),
            (std::vector<std::string>{"--input", "Zo\xC3\xAB", "bad\xFF"}));
  EXPECT_EQ(process_arguments(1, argv), std::vector<std::string>{});
}

TEST(ProcessInfo, UnsetVariablesAreNothing) {
  EXPECT_EQ(environment_variable("KOVRA_TEST_SURELY_UNSET_VARIABLE"), std::nullopt);
}

}  // namespace
}  // namespace kovra
