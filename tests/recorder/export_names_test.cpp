// ctest-labels: unit
// Clip names and export folders beyond ASCII, on both systems: a title or a folder given as UTF-8
// text comes back as the same text from every step (save, listing, status line, retitle,
// delete), and the default folder lies in the user's temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/files/path_text.hpp"
#include "src/clip_path.hpp"
#include "src/export/folder.hpp"
#include "src/export/staged_file.hpp"
#include "src/export/wav.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_clips.hpp"
#include "tests/support/utf8_paths.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::ramp_clip;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::u8path;

TEST(ExportNames, ANonAsciiFolderAndTitleRoundTrip) {
  TempFolder temp;
  const std::string folder_text =
      kovra::path_to_utf8(temp.path()) + "/Aufnahmen \u00fc \u65e5\u672c";
  const ScopedEnv setting("QUORVANE_RECORDER_EXPORT_DIR", folder_text);
  const auto folder = export_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_TRUE(same_path(*folder, u8path(folder_text))) << full_path_text(*folder);
  ASSERT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(full_path_text(*folder), kovra::path_to_utf8(u8path(folder_text)));

  const std::string title = "Caf\u00e9 \u00f1o\u00f1o \u65e5\u672c \ub179\uc74c";
  const auto clip = ramp_clip(32, 2, 48000);
  const auto saved = save_clip_as(*folder, clip, title);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(plain_file_name(*saved), title + ".wav");
  EXPECT_EQ(path_display_name(*saved), title + ".wav");
  EXPECT_TRUE(fs::is_regular_file(*folder / u8path(title + ".wav")));
  EXPECT_EQ(read_wav_clip(*saved, 48000).value().samples, clip.samples);
  EXPECT_EQ(save_clip_as(*folder, clip, title).error(), "a clip with that name already exists");

  const auto listed = scan_export_folder(*folder);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().file_name, title + ".wav");
  EXPECT_TRUE(same_path(listed->front().path, *saved));
  EXPECT_TRUE(check_managed_clip(*folder, listed->front().path).ok());

  const std::string retitled = "\u00dcber \u00e9t\u00e9 2";
  const auto renamed = rename_clip_file(*folder, *saved, retitled);
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(plain_file_name(*renamed), retitled + ".wav");
  EXPECT_FALSE(fs::exists(*saved));
  EXPECT_EQ(rename_clip_file(*folder, *renamed, retitled).value(), *renamed);
  ASSERT_TRUE(delete_clip_file(*folder, *renamed).ok());
  EXPECT_TRUE(scan_export_folder(*folder).value().empty());
}

TEST(ExportNames, TheDefaultFolderIsInTheTemporaryFolder) {
  TempFolder temp;
  const fs::path tmp = temp / "t\u00e9mp";
  fs::create_directories(tmp);
  // Linux reads TMPDIR; Windows asks the system, which reads TMP (then TEMP).
  const ScopedEnv unset("QUORVANE_RECORDER_EXPORT_DIR", std::nullopt);
  const ScopedEnv tmpdir("TMPDIR", kovra::path_to_utf8(tmp));
  const ScopedEnv tmp_windows("TMP", kovra::path_to_utf8(tmp));
  const ScopedEnv temp_windows("TEMP", kovra::path_to_utf8(tmp));
  const auto folder = export_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(plain_file_name(*folder), "quorvane-recorder");
  EXPECT_TRUE(fs::equivalent(folder->parent_path(), tmp)) << full_path_text(*folder);
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(export_folder().value(), *folder);  // an existing folder is fine
}

// A staged save holds its file until it is placed; what an ended save left behind, untouched for
// hours, is cleared away.
TEST(ExportNames, StagedSavesAndTheirLeftovers) {
  TempFolder temp;
  const fs::path folder = temp / "\u65e5\u672c";
  fs::create_directories(folder);
  const std::string name = "Caf\u00e9.wav";
  auto staged = StagedFile::create(folder, name);
  ASSERT_TRUE(staged.ok()) << staged.error();
  EXPECT_EQ(plain_file_name(staged->temp_path()), name + ".quorvane-recorder-0.tmp");
  ASSERT_TRUE(write_float_wav(*staged, ramp_clip(8)).ok());
  EXPECT_EQ(remove_stale_staged_files(folder).value(), 0u) << "its save still runs";

  const fs::path leftover = temp.write("\u65e5\u672c/old.wav.quorvane-recorder-0.tmp", "partial");
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(3));
  EXPECT_EQ(remove_stale_staged_files(folder).value(), 1u);
  EXPECT_FALSE(fs::exists(leftover));

  ASSERT_TRUE(staged->commit_replacing(folder / u8path(name)).ok());
  EXPECT_EQ(read_wav_clip(folder / u8path(name), 48000).value().frames, 8u);
  EXPECT_EQ(remove_stale_staged_files(folder).value(), 0u);
}

}  // namespace
}  // namespace quorvane
