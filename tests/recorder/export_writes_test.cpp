// ctest-labels: unit
// New clips written into the export folder: time-stamped names with a suffix on collision, a
// failed write that leaves nothing, a save that never replaces a clip, and a failed replacement
// that never loses the only copy of the new audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/path_text.hpp"
#include "src/export/folder.hpp"
#include "src/export/staged_file.hpp"
#include "src/export/wav.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_clips.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::ramp_clip;
using testing::TempFolder;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.push_back(kovra::path_to_utf8(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExportWrites, UniqueExportsGetTheTimeStampAndThenASuffix) {
  TempFolder dir;
  const auto clip = ramp_clip(64, 2, 48000);
  const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1234567));
  const auto first = write_unique_export(dir.path(), clip, when);
  const auto second = write_unique_export(dir.path(), clip, when);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(first.value(), dir.path() / "quorvane-recorder_1234567.wav");
  EXPECT_EQ(second.value(), dir.path() / "quorvane-recorder_1234567-1.wav");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"quorvane-recorder_1234567-1.wav",
                                                            "quorvane-recorder_1234567.wav"}));
  EXPECT_EQ(read_wav_clip(first.value(), 48000).value().samples, clip.samples);
}

TEST(ExportWrites, AFailedWriteLeavesNothingBehind) {
  TempFolder dir;
  auto ragged = ramp_clip(8, 2, 48000);
  ragged.samples.pop_back();
  EXPECT_FALSE(write_unique_export(dir.path(), ragged).ok());
  EXPECT_FALSE(save_clip_as(dir.path(), ragged, "Take").ok());
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_FALSE(write_unique_export(dir.path() / "missing", ramp_clip(4)).ok());
}

TEST(ExportWrites, SaveAsNeverReplacesAnExistingClip) {
  TempFolder dir;
  const auto saved = save_clip_as(dir.path(), ramp_clip(4, 1), "  Take 1.wav ");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), dir.path() / "Take 1.wav");
  const auto size = fs::file_size(saved.value());

  const auto again = save_clip_as(dir.path(), ramp_clip(400, 2), "Take 1");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "a clip with that name already exists");
  EXPECT_EQ(fs::file_size(saved.value()), size);
  EXPECT_EQ(save_clip_as(dir.path(), ramp_clip(4), "a/b").error(), "invalid clip name");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Take 1.wav"});
}

// When the swap fails and nothing is left at the target, the staged file holds the only copy of
// the new audio: it is kept under a name of its own beside the staged file, one that the clean-up
// of leftovers never takes, and the message says where. (With the target still there it goes as
// before: the Linux and Windows suites of staged files show that, each with its own way of making
// a replacement fail.)
TEST(ExportWrites, AFailedReplacementKeepsTheNewAudioWhenTheTargetIsGone) {
  TempFolder folder;
  auto staged = StagedFile::create(folder.path(), "take.wav");
  ASSERT_TRUE(staged.ok()) << staged.error();
  const std::string audio = "RIFF audio";
  ASSERT_TRUE(staged->write(std::as_bytes(std::span(audio.data(), audio.size()))).ok());
  const auto failed = staged->commit_replacing(folder / "no such folder" / "take.wav");
  ASSERT_FALSE(failed.ok());
  const fs::path kept = folder / "take (unsaved 1).wav";
  EXPECT_TRUE(failed.error().ends_with("; the new content is kept in " + kovra::path_to_utf8(kept)))
      << failed.error();
  { auto gone = std::move(*staged); }
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"take (unsaved 1).wav"});
  fs::last_write_time(kept, fs::file_time_type::clock::now() - std::chrono::hours(3));
  EXPECT_EQ(remove_stale_staged_files(folder.path()).value(), 0u);
  EXPECT_EQ(testing::file_content(kept), audio);
}

}  // namespace
}  // namespace quorvane
