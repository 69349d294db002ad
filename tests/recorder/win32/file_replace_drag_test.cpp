// The Windows build's file replacement (an overwritten WAV swaps into place with ReplaceFileW)
// and its drag-out of written clips, on real files in a private folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/files/path_text.hpp"
#include "platform/files/win32/replace_file.hpp"
#include "src/export/staged_file.hpp"
#include "src/export/wav.hpp"
#include "src/ui/actions/export_actions.hpp"
#include "src/ui/editor_frame.hpp"
#include "tests/support/editor_rig.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_clips.hpp"
#include "tests/support/wav_files.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using kovra::replace_file;
using kovra::ReplaceFileCalls;
using kovra::system_replace_file_calls;
using kovra::use_replace_file_calls;
using testing::file_content;
using testing::TempFolder;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WindowsReplaceFile, SwapsTheContentAndLeavesNoReplacementBehind) {
  TempFolder folder;
  const auto target = folder.write("take.wav", "old");
  const auto replacement = folder.write("take.wav.new", "new audio");
  ASSERT_TRUE(replace_file(target, replacement).ok());
  EXPECT_EQ(file_content(target), "new audio");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"take.wav"});

  // No target: the system's error as an HRESULT, and the replacement stays.
  const auto missing = replace_file(folder / "gone.wav", target);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().ends_with("(0x80070002)")) << missing.error();
  EXPECT_EQ(file_content(target), "new audio");
}

// An edited 16-bit import written back keeps its format, through the staged file and the swap.
TEST(WindowsReplaceFile, OverwriteOfAnImportedWavKeepsItsFormatAndFolder) {
  TempFolder folder;
  const auto source = folder / "loop.wav";
  testing::write_test_wav(source, 1000, 2, 44100, 16);
  const auto before = file_content(source);
  const auto imported = read_wav_clip(source, 48000);
  ASSERT_TRUE(imported.ok()) << imported.error();
  ClipBuffer edited = *imported;
  for (float& s : edited.samples) s *= 0.5f;
  const auto written = overwrite_original_wav(source, edited);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(testing::wav_format_of(source), (WavFormat{2, 44100, 16, WavSampleFormat::Int}));
  EXPECT_NE(file_content(source), before);
  EXPECT_EQ(read_wav_clip(source, 0)->frames, 1000u);
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"loop.wav"});
}

// Stand-ins for a ReplaceFileW that fails, after taking the target away (as it may with
// ERROR_UNABLE_TO_MOVE_REPLACEMENT(_2)) or with the target still in place.
struct FailingReplace {
  static inline unsigned long code = 0;
  static inline bool takes_target = true;
  static inline bool move_works = true;
  static unsigned long replace(const wchar_t* target, const wchar_t*) {
    if (takes_target) DeleteFileW(target);
    return code;
  }
  static unsigned long move_over(const wchar_t* from, const wchar_t* to) {
    if (!move_works) return ERROR_ACCESS_DENIED;
    return system_replace_file_calls().move_over(from, to);
  }
  static constexpr ReplaceFileCalls calls{&replace, &move_over};
};

// Every replacement of the process goes through the stand-ins while one of these lives.
struct UsingFailingReplace {
  UsingFailingReplace() { use_replace_file_calls(&FailingReplace::calls); }
  ~UsingFailingReplace() { use_replace_file_calls(nullptr); }
  UsingFailingReplace(const UsingFailingReplace&) = delete;
  UsingFailingReplace& operator=(const UsingFailingReplace&) = delete;
};

std::span<const std::byte> bytes_of(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// The staged save's commit decides: a half-done swap is finished by hand; when it cannot be and
// the target is gone, the new audio is kept under a name of its own (the next free one) and the
// message names it; with the target still there the staged file goes.
TEST(WindowsReplaceFile, AFailedSwapIsFinishedKeptOrUndoneByTheStagedSave) {
  const std::string kept1 = "take (unsaved 1).wav";
  const std::string kept2 = "take (unsaved 2).wav";
  constexpr unsigned long kUnmoved = ERROR_UNABLE_TO_MOVE_REPLACEMENT;
  constexpr unsigned long kUnmoved2 = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
  const struct {
    unsigned long code;
    bool takes_target;
    bool move_works;
    bool earlier_kept;               // an "(unsaved 1)" of an earlier failure is there
    const char* target_content;      // null: no target afterwards
    std::vector<std::string> names;  // the folder afterwards
    std::string kept;                // the name the message gives; empty: none kept
  } cases[] = {
      {kUnmoved, true, true, false, "new audio", {"take.wav"}, ""},
      {kUnmoved2, true, true, false, "new audio", {"take.wav"}, ""},
      {kUnmoved, true, false, false, nullptr, {kept1}, kept1},
      {kUnmoved2, true, false, true, nullptr, {kept1, kept2}, kept2},
      // Other failures are not finished by hand, but the only copy is kept all the same.
      {ERROR_ACCESS_DENIED, true, true, false, nullptr, {kept1}, kept1},
      {ERROR_ACCESS_DENIED, false, true, false, "old", {"take.wav"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " takes " << c.takes_target << " move "
                                      << c.move_works << " earlier " << c.earlier_kept);
    TempFolder folder;
    const auto target = folder.write("take.wav", "old");
    if (c.earlier_kept) folder.write(kept1, "earlier");
    auto staged = StagedFile::create(folder.path(), "take.wav");
    ASSERT_TRUE(staged.ok()) << staged.error();
    ASSERT_TRUE(staged->write(bytes_of("new audio")).ok());
    FailingReplace::code = c.code;
    FailingReplace::takes_target = c.takes_target;
    FailingReplace::move_works = c.move_works;
    kovra::Status committed;
    {
      const UsingFailingReplace failing;
      committed = staged->commit_replacing(target);
    }
    { auto gone = std::move(*staged); }
    if (c.target_content == nullptr) {
      EXPECT_FALSE(fs::exists(target));
    } else {
      EXPECT_EQ(file_content(target), c.target_content);
    }
    EXPECT_EQ(committed.ok(), c.target_content != nullptr && c.code != ERROR_ACCESS_DENIED);
    EXPECT_EQ(names_in(folder.path()), c.names);
    if (!c.kept.empty()) {
      ASSERT_FALSE(committed.ok());
      EXPECT_TRUE(committed.error().ends_with("; the new content is kept in " +
                                              kovra::path_to_utf8(folder / c.kept)))
          << committed.error();
      EXPECT_EQ(file_content(folder / c.kept), "new audio");
    } else if (!committed.ok()) {
      EXPECT_EQ(committed.error().find("kept in "), std::string::npos) << committed.error();
    }
  }
}

// What the user was told is kept stays: an overwrite of an imported WAV whose swap fails after
// the source is gone keeps the new audio, and the clean-up of the next editor open, long after,
// leaves it where the message said.
class WindowsKeptSave : public ::testing::Test, public testing::EditorRig {};

TEST_F(WindowsKeptSave, AKeptReplacementOutlivesTheNextEditorOpen) {
  TempFolder folder;
  const testing::ScopedExportDir export_dir(folder.path());
  const auto source = folder / "loop.wav";
  testing::write_test_wav(source, 1000, 2, 44100, 16);
  const auto imported = read_wav_clip(source, 48000);
  ASSERT_TRUE(imported.ok()) << imported.error();
  FailingReplace::code = ERROR_UNABLE_TO_MOVE_REPLACEMENT;
  FailingReplace::takes_target = true;
  FailingReplace::move_works = false;
  kovra::Status written;
  {
    const UsingFailingReplace failing;
    written = overwrite_original_wav(source, *imported);
  }
  ASSERT_FALSE(written.ok());
  const fs::path kept = folder / "loop (unsaved 1).wav";
  EXPECT_TRUE(written.error().ends_with("kept in " + kovra::path_to_utf8(kept))) << written.error();
  ASSERT_EQ(names_in(folder.path()), std::vector<std::string>{"loop (unsaved 1).wav"});

  // Hours later, another editor opens: its clean-up of leftovers keeps the clip.
  fs::last_write_time(kept, fs::file_time_type::clock::now() - std::chrono::hours(3));
  editor_on_open(state, context);
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"loop (unsaved 1).wav"});
  EXPECT_EQ(testing::wav_format_of(kept), (WavFormat{2, 44100, 16, WavSampleFormat::Int}));
  EXPECT_EQ(read_wav_clip(kept, 0)->frames, 1000u);
}

// A replacement that fails while the target is still in place removes the staged file as before.
TEST(WindowsReplaceFile, AFailedCommitOverAHeldTargetLeavesNoStagedFile) {
  TempFolder folder;
  const auto target = folder.write("held.wav", "old");
  auto staged = StagedFile::create(folder.path(), "held.wav");
  ASSERT_TRUE(staged.ok());
  const fs::path temp = staged->temp_path();
  // Open unshared: no replacement can take its place.
  const HANDLE held =
      CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto failed = staged->commit_replacing(target);
  CloseHandle(held);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().find("kept in "), std::string::npos) << failed.error();
  { auto gone = std::move(*staged); }
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(file_content(target), "old");
}

// With no button held the drag ends at once (a drop onto nothing), which is a finished drag.
TEST(WindowsDragOut, AWrittenClipIsDraggedAndTheStatusNamesIt) {
  TempFolder folder;
  const testing::ScopedExportDir export_dir(folder.path());
  EditorState state;
  prepare_and_drag_wav(state, testing::ramp_clip(480));
  const auto files = names_in(folder.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(state.status, "drag finished " + files[0]);
  EXPECT_FALSE(state.status_is_error);

  // A saved clip of the browser, dragged by its path.
  start_drag_out(state, folder / files[0]);
  EXPECT_EQ(state.status, "drag finished " + files[0]);
}

}  // namespace
}  // namespace quorvane
