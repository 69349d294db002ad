// ctest-labels: integration
// --list-devices as a user sees it, against the private PulseAudio server of
// tests/env/with-pulse that ALSA's default device reaches.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.hpp"

namespace {

// Splits on '\n' with getline, so a final newline adds no empty last line: "A\nB\n" gives {"A",
// "B"}.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ListDevicesProgram, ListsOutputsAndInputsWithOneDefaultEach) {
  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_"};
  const auto result = kovra::test::run_process(KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone",
                                               {"--list-devices"}, options);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");

  const auto lines = lines_of(result.out);
  // Five lines at the least: the title, "Output:", one output, "Input:" and one input.
  ASSERT_GE(lines.size(), 5u) << result.out;
  EXPECT_EQ(lines[0], "Audio devices");
  EXPECT_EQ(lines[1], "Output:");
  // Keeps the last "Input:" found; 0 stays when there is none, and the ASSERT_GT below then fails.
  std::size_t input_heading = 0;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (lines[i] == "Input:") input_heading = i;
  }
  // Above 2 means at least one line sits between "Output:" and "Input:".
  ASSERT_GT(input_heading, 2u) << "no output device listed:\n" << result.out;
  ASSERT_LT(input_heading + 1, lines.size()) << "no input device listed:\n" << result.out;

  const std::string mark = " (default)";
  // Counts the lines in [from, to) that end in " (default)", and checks that each one is indented
  // by two spaces. The length test keeps the subtraction from wrapping and leaves a line that is
  // only the mark uncounted.
  const auto defaults_in = [&](std::size_t from, std::size_t to) {
    std::size_t count = 0;
    for (std::size_t i = from; i < to; ++i) {
      EXPECT_EQ(lines[i].rfind("  ", 0), 0u) << lines[i];
      if (lines[i].size() > mark.size() &&
          lines[i].compare(lines[i].size() - mark.size(), mark.size(), mark) == 0) {
        ++count;
      }
    }
    return count;
  };
  // Exactly one default in each section: for example, two outputs marked, or none, both fail.
  EXPECT_EQ(defaults_in(2, input_heading), 1u) << result.out;
  EXPECT_EQ(defaults_in(input_heading + 1, lines.size()), 1u) << result.out;
}

}  // namespace
