// ctest-labels: unit
// FIFOs where the program expects files, as a user might leave them: a --state path and a
// preset in the user folder. Opening one for reading would wait for a writer that never comes;
// the program must pass over them at once, say why, and start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/preset_files.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone";
const std::string kUserTail = "kovra/Quorvane-Music/Quorvane-Recorder/presets";

class FifoFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"home", "run"}) {
      ASSERT_EQ(::mkdir((temp_.path() / folder).c_str(), 0700), 0);
    }
    kovra::test::write_preset(user_ / "Warm.kovrapreset", "aaaaaaaa-0000-4000-8000-000000000001",
                              "Warm", kovra::test::recorder_state(3, true));
    ASSERT_EQ(::mkfifo((user_ / "Stuck.kovrapreset").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(state_.c_str(), 0600), 0);
  }

  // Runs the program with the temp folder as its data home; a headless run is stopped once it
  // has started, and anything still running after a few seconds counts as stuck.
  kovra::test::ProcessResult run(const std::vector<std::string>& args) const {
    kovra::test::ProcessOptions options;
    // Home and runtime folders inside the temp folder: the sound libraries leave files there.
    options.env = {{"XDG_DATA_HOME", (temp_.path() / "data").string()},
                   {"HOME", (temp_.path() / "home").string()},
                   {"XDG_RUNTIME_DIR", (temp_.path() / "run").string()}};
    options.drop_env_prefixes = {"KOVRA_STANDALONE_", "HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
    options.timeout = std::chrono::seconds(10);
    options.stop_when = [](const std::string& err) {
      return err.find("Ctrl-C to quit.") != std::string::npos;
    };
    return kovra::test::run_process(kProgram, args, options);
  }

  quorvane::testing::TempFolder temp_;
  fs::path user_ = temp_.path() / "data" / kUserTail;
  fs::path state_ = temp_.path() / "state.fifo";
};

TEST_F(FifoFiles, ListingPresetsSkipsAFifo) {
  const auto result = run({"--list-presets"});
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "user     -              Warm\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(FifoFiles, AStateFifoIsReportedAndALaunchPresetStillLoads) {
  const auto result =
      run({"--headless", "-v", "--output", "null", "--state", state_.string(), "--preset", "Warm"});
  EXPECT_FALSE(result.timed_out) << result.err;
  EXPECT_TRUE(result.stopped) << result.err;
  EXPECT_NE(result.err.find("failed to read state " + state_.string() + ": Not a regular file\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("loaded preset \"Warm\" (user)\n"), std::string::npos) << result.err;
}

}  // namespace
