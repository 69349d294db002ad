// ctest-labels: unit asan
#include "kovra-standalone/src/launch_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kovra-standalone/src/preset_file.hpp"
#include "kovra-standalone/src/verbose.hpp"

namespace kovra::standalone {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kBlob = {'O', 'A', 'S', 'T', 1, 0, 0, 0, 0x11, 0x22, 0x33};

class LaunchState : public ::testing::Test {
 protected:
  // A fresh directory per test keeps files from one test out of another; mkdtemp rewrites the X's
  // in place, so dir_template then holds the created path.
  void SetUp() override {
    char dir_template[] = "/tmp/kovra-launch-state-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  // Only files recorded by write_file are unlinked, then rmdir, which fails quietly if anything
  // else was left in the directory.
  void TearDown() override {
    for (const std::string& path : files_) ::unlink(path.c_str());
    ::rmdir(dir_.c_str());
  }

  std::string write_file(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    files_.push_back(path);
    return path;
  }

  // Loads through a plug-in stand-in that accepts blobs beginning with "OAST" and records what
  // it was given; returns what the loader printed on standard error.
  std::string load(const std::string& path) {
    // Cleared first so a test can tell whether the loader ran at all: it stays empty when the file
    // could not be read.
    given_.reset();
    const StateLoader loader = [this](std::span<const std::uint8_t> blob) {
      given_ = Bytes(blob.begin(), blob.end());
      // The length check keeps short blobs, such as the empty file, from being compared past their
      // end; they are simply refused.
      return blob.size() >= 4 && std::equal(blob.begin(), blob.begin() + 4, kBlob.begin());
    };
    ::testing::internal::CaptureStderr();
    load_launch_state("Quorvane-Recorder", loader, path);
    return ::testing::internal::GetCapturedStderr();
  }

  std::string dir_;
  std::vector<std::string> files_;
  std::optional<Bytes> given_;
};

TEST_F(LaunchState, PresetFileLoadsItsStateSection) {
  PresetMetadata metadata;
  metadata.name = "Long buffer";
  // value() throws if encoding fails, which fails the test rather than writing an empty file.
  const std::string path = write_file("p.kovrapreset", encode_preset_file(metadata, kBlob).value());
  // Success prints nothing until verbose is switched on below.
  EXPECT_EQ(load(path), "");
  EXPECT_EQ(given_, kBlob);

  set_verbose(true);
  EXPECT_EQ(load(path), "loaded state from " + path + "\n");
}

TEST_F(LaunchState, OtherFilesAreTakenAsABareBlob) {
  const std::string blob_path = write_file("state.bin", kBlob);
  set_verbose(true);
  EXPECT_EQ(load(blob_path), "loaded state from " + blob_path + "\n");
  EXPECT_EQ(given_, kBlob);

  // A damaged preset file is no preset file, so its bytes go to the plug-in whole, which
  // refuses them.
  Bytes damaged = encode_preset_file(PresetMetadata{}, kBlob).value();
  // Dropping the last byte stops the file from decoding as a preset.
  damaged.resize(damaged.size() - 1);
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
           {"garbage", {'n', 'o', 'p', 'e'}}, {"empty", {}}, {"damaged.kovrapreset", damaged}}) {
    const std::string path = write_file(name, bytes);
    EXPECT_EQ(load(path), path +
                              " doesn't look like a state file for Quorvane-Recorder (wrong magic "
                              "/ version / plugin ID)\n");
    EXPECT_EQ(given_, bytes);
  }
}

TEST_F(LaunchState, UnreadableFilesAreReportedAndNothingIsLoaded) {
  set_verbose(true);
  const std::string missing = dir_ + "/missing.state";
  // The message carries the system's error text, and given_ stays empty because the loader was
  // never called.
  EXPECT_EQ(load(missing), "failed to read state " + missing + ": No such file or directory\n");
  EXPECT_FALSE(given_.has_value());
  // The directory itself exists, so the failure here comes from reading it, not from opening a
  // missing path.
  EXPECT_EQ(load(dir_), "failed to read state " + dir_ + ": Is a directory\n");
  EXPECT_FALSE(given_.has_value());
}

}  // namespace
}  // namespace kovra::standalone
