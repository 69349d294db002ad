// The Windows build's file replacement (an overwritten WAV swaps into place with ReplaceFileW)
// and its drag-out of written clips, on real files in a private folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/export/replace_file.hpp"
#include "src/export/staged_file.hpp"
#include "src/export/wav.hpp"
#include "src/ui/export_actions.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_clips.hpp"
#include "tests/support/wav_files.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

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
  EXPECT_EQ(content_of(target), "new audio");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"take.wav"});

  // No target: the system's error as an HRESULT, and the replacement stays.
  const auto missing = replace_file(folder / "gone.wav", target);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().ends_with("(0x80070002)")) << missing.error();
  EXPECT_EQ(content_of(target), "new audio");
}

// An edited 16-bit import written back keeps its format, through the staged file and the swap.
TEST(WindowsReplaceFile, OverwriteOfAnImportedWavKeepsItsFormatAndFolder) {
  TempFolder folder;
  const auto source = folder / "loop.wav";
  testing::write_test_wav(source, 1000, 2, 44100, 16);
  const auto before = content_of(source);
  const auto imported = read_wav_clip(source, 48000);
  ASSERT_TRUE(imported.ok()) << imported.error();
  ClipBuffer edited = *imported;
  for (float& s : edited.samples) s *= 0.5f;
  const auto written = overwrite_original_wav(source, edited);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(testing::wav_format_of(source), (WavFormat{2, 44100, 16, WavSampleFormat::Int}));
  EXPECT_NE(content_of(source), before);
  EXPECT_EQ(read_wav_clip(source, 0)->frames, 1000u);
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"loop.wav"});
}

// Stand-ins for a ReplaceFileW that fails after taking the target away, as it may with
// ERROR_UNABLE_TO_MOVE_REPLACEMENT(_2).
struct HalfReplace {
  static inline unsigned long code = 0;
  static inline bool move_works = true;
  static unsigned long replace(const wchar_t* target, const wchar_t*) {
    DeleteFileW(target);
    return code;
  }
  static unsigned long move_over(const wchar_t* from, const wchar_t* to) {
    if (!move_works) return ERROR_ACCESS_DENIED;
    return system_replace_file_calls().move_over(from, to);
  }
  static constexpr ReplaceFileCalls calls{&replace, &move_over};
};

TEST(WindowsReplaceFile, AReplacementLeftOutOfPlaceIsMovedInOrKept) {
  const struct {
    unsigned long code;
    bool move_works;
    const char* error_end;  // null: success
  } cases[] = {
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, nullptr},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true, nullptr},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT, false, "(0x80070005)"},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false, "(0x80070005)"},
      {ERROR_ACCESS_DENIED, true, "(0x80070005)"},  // other failures are not finished by hand
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " move " << c.move_works);
    TempFolder folder;
    const auto target = folder.write("take.wav", "old");
    const auto replacement = folder.write("take.wav.new", "new audio");
    HalfReplace::code = c.code;
    HalfReplace::move_works = c.move_works;
    const auto got = replace_file(target, replacement, HalfReplace::calls);
    if (c.error_end == nullptr) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(content_of(target), "new audio");
      EXPECT_FALSE(fs::exists(replacement));
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(got.error().ends_with(c.error_end)) << got.error();
      EXPECT_EQ(content_of(replacement), "new audio");
    }
  }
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
  EXPECT_EQ(content_of(target), "old");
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
