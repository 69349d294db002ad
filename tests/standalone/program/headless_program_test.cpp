// ctest-labels: integration
// The headless run as a user starts it, against the private PulseAudio server of
// tests/env/with-pulse: it keeps running with a live playback stream until it is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/preset_files.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

const std::string kProgram = KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone";

struct HeadlessRun {
  kovra::test::ProcessResult result;
  std::string sink_inputs;  // what PulseAudio listed while the program ran
};

// Runs the program until PulseAudio lists its playback stream, then kills it.
HeadlessRun run_until_playing(const std::vector<std::string>& args) {
  HeadlessRun run;
  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_"};
  options.timeout = std::chrono::seconds(60);
  options.stop_when = [&run](const std::string&) {
    run.sink_inputs = kovra::test::shell_output("pactl list sink-inputs 2>/dev/null");
    if (run.sink_inputs.find("quorvane_recorder_standalone") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return false;
  };
  run.result = kovra::test::run_process(kProgram, args, options);
  return run;
}

TEST(HeadlessProgram, VerboseRunPrintsItsStatusAndKeepsItsStreamPlaying) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/env/with-pulse";
  const HeadlessRun run = run_until_playing({"--headless", "-v"});
  EXPECT_TRUE(run.result.stopped) << "exit " << run.result.exit_status << ": " << run.result.err;
  EXPECT_NE(
      run.sink_inputs.find("application.name = \"ALSA plug-in [quorvane_recorder_standalone]\""),
      std::string::npos)
      << run.sink_inputs;
  EXPECT_EQ(run.result.out, "");
  EXPECT_NE(run.result.err.find("Output: default @ 48000 Hz, 2 ch\n"), std::string::npos)
      << run.result.err;
  const std::string tail = "Plugin: Quorvane-Recorder\nCtrl-C to quit.\n";
  ASSERT_GE(run.result.err.size(), tail.size()) << run.result.err;
  EXPECT_EQ(run.result.err.substr(run.result.err.size() - tail.size()), tail);
}

TEST(HeadlessProgram, QuietRunPrintsNothing) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/env/with-pulse";
  const HeadlessRun run = run_until_playing({"--headless"});
  EXPECT_TRUE(run.result.stopped) << "exit " << run.result.exit_status << ": " << run.result.err;
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(run.result.err, "");
}

TEST(HeadlessProgram, WithoutADisplayTheWindowedRunSuggestsHeadless) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/env/with-pulse";
  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_", "DISPLAY"};
  const auto result = kovra::test::run_process(kProgram, {}, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Error: no window can be opened: no X display (DISPLAY is not set); run with "
            "--headless to record without a window\n");
}

TEST(HeadlessProgram, AnOutputNameThatMatchesNothingEndsWithStatusOne) {
  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_"};
  const auto result = kovra::test::run_process(
      kProgram, {"--headless", "-v", "--output", "no such speaker"}, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Error: no output device matching 'no such speaker'. Run with --list-devices to see "
            "available outputs.\n");
}

// The ring of the start-up "Buffer Length" (2 min) is taken before any audio runs; without
// memory for it the program says so and ends with status 1, as for any other start-up failure,
// instead of aborting. At 384 kHz that ring maps about 380 MB; an address space of 350 MB holds
// the program and its sound-server connections but not that ring. libpulse's shared-memory pools
// (64 MB each, with fallbacks when one cannot be mapped) are switched off, so what the limit
// leaves to the program does not depend on how many connections it opened so far.
TEST(HeadlessProgram, WithoutMemoryForTheRecordingRingStartUpEndsWithStatusOne) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/env/with-pulse";
  const std::string config = ::testing::TempDir() + "kovra-no-shm-client.conf";
  std::FILE* file = std::fopen(config.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("enable-shm = no\nenable-memfd = no\n", file);
  std::fclose(file);
  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_"};
  options.env["PULSE_CLIENTCONFIG"] = config;
  const auto result = kovra::test::run_process(
      "/usr/bin/prlimit",
      {"--as=" + std::to_string(350ull << 20), kProgram, "--headless", "--sample-rate", "384000"},
      options);
  std::remove(config.c_str());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(
      result.err,
      "Error: not enough memory for a 2 min recording buffer (46080000 frames of 2 channels)\n");
}

// A launch state whose "Buffer Length" needs more memory than the process may have: the ring of
// the start-up length records on, and standard error says so, as the window's status line does.
// At 48 kHz the 20 min ring maps about 460 MB, the 2 min one 46 MB.
TEST(HeadlessProgram, ALengthWithoutMemoryForItsRingIsSaidOnStandardError) {
  quorvane::testing::TempFolder temp;
  const std::string state = (temp / "twenty minutes.state").string();
  kovra::test::write_bytes(state, kovra::test::recorder_state(4, false));
  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_"};
  options.timeout = std::chrono::seconds(30);
  const std::string said =
      "[WARN quorvane::recorder] not enough memory for a 20 min recording buffer; still recording "
      "into the 2 min one\n";
  options.stop_when = [&](const std::string& err) { return err.find(said) != std::string::npos; };
  const auto result =
      kovra::test::run_process("/usr/bin/prlimit",
                               {"--as=" + std::to_string(350ull << 20), kProgram, "--headless",
                                "--output", "null", "--sample-rate", "48000", "--state", state},
                               options);
  EXPECT_TRUE(result.stopped) << "exit " << result.exit_status << ": " << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(said), std::string::npos) << result.err;
}

}  // namespace
