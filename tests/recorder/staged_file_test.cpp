// ctest-labels: unit asan posix
// What saves that never finished leave behind, and its removal: only our own unfinished files go,
// never one a save is still writing, never a link, a folder or another name.
#include "src/export/staged_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "src/ui/editor_frame.hpp"
#include "tests/support/editor_rig.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wav_files.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Checks the removal of partial save files that were never finished: only regular files whose
// names match the staged pattern, owned by the current user and not held by a live save, are
// deleted, and a link is never followed. The helpers below serve every test. exists_unfollowed
// uses lstat, so a link counts as present even if its target is gone. some_bytes gives the three
// bytes written as a save's content. The last tests cover a save held open in this process, one
// killed mid-write in a child process, and the clean-up the editor runs when it opens.
bool exists_unfollowed(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::span<const std::byte> some_bytes() {
  static const std::array<std::byte, 3> bytes{std::byte{1}, std::byte{2}, std::byte{3}};
  return bytes;
}

TEST(StagedLeftovers, OnlyOurUnfinishedFilesAreRemoved) {
  TempFolder folder;
  TempFolder elsewhere;
  // These names fit the staged pattern but sit in another folder, so links to them reveal whether
  // removal follows a link into that folder.
  const fs::path target = elsewhere.write("keep.wav.quorvane-recorder-0.tmp", "data");
  const fs::path shared = elsewhere.write("shared.wav.quorvane-recorder-0.tmp", "shared");
  const fs::path clip = folder.write("take.wav", "a clip");
  enum class Kind { File, Link, InnerLink, FolderLink, HardLink, Folder, Pipe };
  struct Case {
    const char* name;
    Kind kind;
    bool removed;
  };
  // Only the three plain files with a well-formed name are marked removed. A numeric suffix with a
  // leading zero, five digits, no digits, a wrong extension, an empty base name, an extra suffix
  // or an upper-case .TMP all stay.
  const Case cases[] = {
      {"take.wav.quorvane-recorder-0.tmp", Kind::File, true},
      {"quorvane-recorder_1765000000000.wav.quorvane-recorder-9999.tmp", Kind::File, true},
      {"My Take.WAV.quorvane-recorder-12.tmp", Kind::File, true},
      {"link.wav.quorvane-recorder-1.tmp", Kind::Link, false},
      {"inner.wav.quorvane-recorder-1.tmp", Kind::InnerLink, false},
      {"junction.wav.quorvane-recorder-1.tmp", Kind::FolderLink, false},
      {"hard.wav.quorvane-recorder-1.tmp", Kind::HardLink, false},
      {"dir.wav.quorvane-recorder-2.tmp", Kind::Folder, false},
      {"pipe.wav.quorvane-recorder-3.tmp", Kind::Pipe, false},
      {"take.wav.quorvane-recorder-01.tmp", Kind::File, false},
      {"take.wav.quorvane-recorder-10000.tmp", Kind::File, false},
      {"take.wav.quorvane-recorder-.tmp", Kind::File, false},
      {"take.wav.quorvane-recorder-x.tmp", Kind::File, false},
      {"take.txt.quorvane-recorder-3.tmp", Kind::File, false},
      {".wav.quorvane-recorder-3.tmp", Kind::File, false},
      {"take.wav.quorvane-recorder-3.tmp.bak", Kind::File, false},
      {"take.wav.quorvane-recorder-3.TMP", Kind::File, false},
      {"take.wav.tmp", Kind::File, false},
  };
  for (const Case& c : cases) {
    const fs::path path = folder / c.name;
    switch (c.kind) {
      case Kind::File:
        folder.write(c.name, "partial");
        break;
      case Kind::Link:
        fs::create_symlink(target, path);
        break;
      case Kind::InnerLink:
        fs::create_symlink(clip, path);
        break;
      case Kind::FolderLink:
        fs::create_directory_symlink(elsewhere.path(), path);
        break;
      case Kind::HardLink:
        fs::create_hard_link(shared, path);
        break;
      case Kind::Folder:
        fs::create_directory(path);
        break;
      case Kind::Pipe:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    }
  }
  // The count must be exactly three, which are the three File cases marked removed.
  const auto removed = remove_stale_staged_files(folder.path());
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(*removed, 3u);
  for (const Case& c : cases) {
    // lstat is used so each link is judged by itself, not by the file it points at.
    EXPECT_EQ(exists_unfollowed(folder / c.name), !c.removed) << c.name;
  }
  EXPECT_TRUE(fs::is_regular_file(target)) << "a link is never followed";
  EXPECT_TRUE(fs::is_regular_file(clip));
  EXPECT_TRUE(fs::is_regular_file(shared));
  // A missing folder is reported as an error, not as zero removals.
  EXPECT_FALSE(remove_stale_staged_files(folder / "missing").ok());
}

TEST(StagedLeftovers, AnotherUsersFileIsLeftAlone) {
  // chown to another user id needs root, so the test is skipped for any other user.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempFolder folder;
  const fs::path theirs = folder.write("take.wav.quorvane-recorder-0.tmp", "partial");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(remove_stale_staged_files(folder.path()).value(), 0u);
  EXPECT_TRUE(fs::exists(theirs));
}

TEST(StagedLeftovers, ASaveStillBeingWrittenIsLeftAlone) {
  TempFolder folder;
  // The staged file is written but not committed, so its save is still running in this process and
  // the clean-up must count zero.
  auto staged = StagedFile::create(folder.path(), "take.wav");
  ASSERT_TRUE(staged.ok()) << staged.error();
  ASSERT_TRUE(staged->write(some_bytes()).ok());
  EXPECT_EQ(remove_stale_staged_files(folder.path()).value(), 0u);
  ASSERT_TRUE(fs::exists(staged->temp_path()));
  // Committing afterwards proves the temp file survived, and its size of 3 matches some_bytes.
  ASSERT_TRUE(staged->commit_replacing(folder / "take.wav").ok());
  EXPECT_EQ(fs::file_size(folder / "take.wav"), 3u);
}

// A replacement that fails while the target is still in place removes the staged file as before.
TEST(StagedLeftovers, AFailedCommitOverATargetStillInPlaceLeavesNothing) {
  TempFolder folder;
  const fs::path target = folder / "take.wav";
  fs::create_directories(target);  // a non-empty folder cannot be replaced by a file
  folder.write("take.wav/inside");
  auto staged = StagedFile::create(folder.path(), "take.wav");
  ASSERT_TRUE(staged.ok()) << staged.error();
  ASSERT_TRUE(staged->write(some_bytes()).ok());
  const fs::path temp = staged->temp_path();
  const auto failed = staged->commit_replacing(target);
  ASSERT_FALSE(failed.ok());
  // The error must not say the data was kept somewhere, because the staged file is removed on
  // failure.
  EXPECT_EQ(failed.error().find("kept in "), std::string::npos) << failed.error();
  { auto gone = std::move(*staged); }
  EXPECT_FALSE(exists_unfollowed(temp));
}

// The case the clean-up is for: a process killed while it writes a save.
TEST(StagedLeftovers, WhatAKilledSaveLeftIsRemovedOnceItsProcessIsGone) {
  TempFolder folder;
  std::array<int, 2> ready{};
  // The pipe makes the parent wait until the child has written its save, so the leftover exists
  // before it is checked.
  ASSERT_EQ(::pipe(ready.data()), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto staged = StagedFile::create(folder.path(), "take.wav");
    const bool wrote = staged.ok() && staged->write(some_bytes()).ok();
    const char answer = wrote ? 'y' : 'n';
    static_cast<void>(::write(ready[1], &answer, 1));
    ::pause();  // killed here, in the middle of its save
    ::_exit(0);
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(answer, 'y');
  const fs::path leftover = folder / "take.wav.quorvane-recorder-0.tmp";
  ASSERT_TRUE(fs::exists(leftover));
  // The child is still alive, so its file counts as a save in progress and is kept.
  EXPECT_EQ(remove_stale_staged_files(folder.path()).value(), 0u) << "its save still runs";
  EXPECT_TRUE(fs::exists(leftover));

  // SIGKILL gives the child no chance to clean up, and waitpid confirms the process is gone before
  // the second clean-up runs.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(exists_unfollowed(leftover)) << "nothing removed it on the way out";
  EXPECT_EQ(remove_stale_staged_files(folder.path()).value(), 1u);
  EXPECT_FALSE(exists_unfollowed(leftover));
}

// The fixture adds EditorRig to the gtest base so the test can use its state and context.
class LeftoversAtEditorOpen : public ::testing::Test, public testing::EditorRig {};

TEST_F(LeftoversAtEditorOpen, OpeningTheEditorClearsTheExportFolder) {
  TempFolder folder;
  // This points the export folder at the temp folder, so editor_on_open clears this folder.
  const testing::ScopedExportDir export_dir(folder.path());
  folder.write("take.wav", "a clip");
  folder.write("take.wav.quorvane-recorder-0.tmp", "partial");
  fs::create_symlink(folder / "take.wav", folder / "link.wav.quorvane-recorder-0.tmp");
  editor_on_open(state, context);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  // Only the partial file is gone: the clip stays, and so does the link, even though its name
  // matches the pattern.
  EXPECT_EQ(names, (std::vector<std::string>{"link.wav.quorvane-recorder-0.tmp", "take.wav"}));
}

}  // namespace
}  // namespace quorvane
