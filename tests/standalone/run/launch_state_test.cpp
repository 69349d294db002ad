// ctest-labels: unit asan
#include "kovra-standalone/src/presets/launch_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kovra-core/src/state.hpp"
#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/presets/preset_file.hpp"
#include "platform/files/path_text.hpp"
#include "src/descriptor.hpp"
#include "src/params.hpp"
#include "src/plugin_state.hpp"
#include "tests/support/temp_folder.hpp"

namespace kovra::standalone {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The recorder's state with every parameter off its default.
Bytes changed_state() {
  // Starts from the defaults and moves three parameters off them. Audition is left at its default,
  // which loaded_changed_state checks as false.
  const auto params = quorvane::params_new();
  params->set_plain(quorvane::kBufferLengthId, 4.0);
  params->set_plain(quorvane::kRecordPauseId, 1.0);
  params->set_plain(quorvane::kAuditionLoopId, 1.0);
  return quorvane::save_state(*params);
}

// The fixture gives each test its own temporary folder and keeps the parameter set of the most
// recent load for inspection.
class LaunchState : public ::testing::Test {
 protected:
  // The verbose flag is process-wide, and under wine one process runs the whole suite.
  void TearDown() override { set_verbose(false); }

  std::string write_file(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any load reads the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Loads into a fresh recorder parameter set (all defaults) and returns what the loader printed
  // on standard error.
  std::string load(const std::string& path) {
    // A fresh parameter set for every load, so a failed load is judged against plain defaults and
    // not against an earlier test's load.
    params_ = quorvane::params_new();
    const StateLoader loader = [this](std::span<const std::uint8_t> blob) {
      return quorvane::load_state(*params_, blob).ok();
    };
    ::testing::internal::CaptureStderr();
    // The descriptor's name is the one used in the rejection message, "Quorvane-Recorder".
    load_launch_state(quorvane::kDescriptor.name, loader, path);
    return ::testing::internal::GetCapturedStderr();
  }

  bool loaded_changed_state() const {
    return params_->buffer_length.value == 4 && params_->record_pause.value &&
           !params_->audition.value && params_->audition_loop.value;
  }
  bool still_defaults() const {
    // Defaults are compared as saved bytes, so a change to any parameter shows up.
    return quorvane::save_state(*params_) == quorvane::save_state(*quorvane::params_new());
  }

  quorvane::testing::TempFolder temp_;
  // dir_ is declared after temp_, so the folder exists before its path is read.
  const std::string dir_ = path_to_utf8(temp_.path());
  std::shared_ptr<quorvane::RecorderParams> params_;
};

// Loading prints nothing unless verbose is set. It prints one line when verbose is set, and the
// state section is applied either way.
TEST_F(LaunchState, PresetFileLoadsItsStateSection) {
  PresetMetadata metadata;
  metadata.name = "Long buffer";
  const std::string path =
      write_file("p.kovrapreset", encode_preset_file(metadata, changed_state()).value());
  EXPECT_EQ(load(path), "");
  EXPECT_TRUE(loaded_changed_state());

  set_verbose(true);
  EXPECT_EQ(load(path), "loaded state from " + path + "\n");
  EXPECT_TRUE(loaded_changed_state());
}

TEST_F(LaunchState, OtherFilesAreTakenAsABareBlob) {
  const std::string blob_path = write_file("state.bin", changed_state());
  set_verbose(true);
  EXPECT_EQ(load(blob_path), "loaded state from " + blob_path + "\n");
  EXPECT_TRUE(loaded_changed_state());
}

TEST_F(LaunchState, RejectedStateIsReportedAndChangesNothing) {
  const Bytes state = changed_state();
  const std::vector<kovra::ParamValue> entries = {{quorvane::kBufferLengthId, 4.0}};
  // A state written under a different plug-in id, valid in form but not the recorder's.
  const Bytes foreign = kovra::state_write(0x0123456789ABCDEFULL, entries, {}, {});
  // A damaged preset file is no preset file, so its bytes go to the plug-in whole.
  Bytes damaged = encode_preset_file(PresetMetadata{}, state).value();
  // Dropping the last byte leaves a file the preset decoder refuses, so the loader hands the whole
  // file to the plug-in, which also refuses it.
  damaged.resize(damaged.size() - 1);
  const std::pair<std::string, Bytes> cases[] = {
      {"garbage", {'n', 'o', 'p', 'e'}},
      {"empty", {}},
      {"truncated.state", Bytes(state.begin(), state.end() - 30)},
      {"foreign.state", foreign},
      {"foreign.kovrapreset", encode_preset_file(PresetMetadata{}, foreign).value()},
      {"damaged.kovrapreset", damaged},
  };
  set_verbose(true);
  for (const auto& [name, bytes] : cases) {
    const std::string path = write_file(name, bytes);
    // All six inputs give the same message and leave every parameter at its default.
    EXPECT_EQ(load(path), path +
                              " doesn't look like a state file for Quorvane-Recorder (wrong magic "
                              "/ version / plugin ID)\n");
    EXPECT_TRUE(still_defaults()) << name;
  }
}

TEST_F(LaunchState, UnreadableFilesAreReportedAndNothingIsLoaded) {
  set_verbose(true);
  const std::string missing = dir_ + "/missing.state";
  // The message carries the system's reason text, both for a missing path and for a directory.
  EXPECT_EQ(load(missing), "failed to read state " + missing + ": No such file or directory\n");
  EXPECT_TRUE(still_defaults());
  EXPECT_EQ(load(dir_), "failed to read state " + dir_ + ": Is a directory\n");
  EXPECT_TRUE(still_defaults());
}

}  // namespace
}  // namespace kovra::standalone
