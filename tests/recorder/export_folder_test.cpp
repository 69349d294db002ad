// ctest-labels: unit posix
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/export/folder.hpp"
#include "tests/support/temp_folder.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Sorting makes the comparison independent of the order in which the directory lists its entries.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// lstat reports a symlink itself rather than its target; the mask keeps only the permission,
// setuid, setgid and sticky bits, so 0700 compares directly.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The two variables the export folder depends on, put back as they were when it ends: a
// TMPDIR left naming a removed folder would break every later test that makes a temp folder.
class ExportEnvironment {
 public:
  // An unset variable is stored as nullopt, which the destructor can tell apart from an empty
  // value.
  ExportEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  // Each value is written back with overwrite on, and a variable that was unset before is removed
  // again.
  ~ExportEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  // Copying is deleted so that one saved state cannot be restored by two destructors.
  ExportEnvironment(const ExportEnvironment&) = delete;
  ExportEnvironment& operator=(const ExportEnvironment&) = delete;

 private:
  // Both names are string literals, so the pointers kept in saved_ stay valid for the whole run.
  static constexpr const char* kNames[] = {"QUORVANE_RECORDER_EXPORT_DIR", "TMPDIR"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class ExportFolderEnv : public ::testing::Test {
 protected:
  // Every test starts with no explicit setting and with TMPDIR naming its own temp folder, so the
  // default export folder is made inside temp_.
  void SetUp() override {
    ::unsetenv("QUORVANE_RECORDER_EXPORT_DIR");
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
  }
  // Declared first so that it is restored last, after the temp folder is gone.
  ExportEnvironment environment_;
  TempFolder temp_;
};

// A local ExportEnvironment is used here instead of the fixture because this test creates its
// folder under the real /tmp.
TEST(ExportFolderDefault, IsQuorvaneRecorderInSlashTmpWithoutSettings) {
  const ExportEnvironment environment;
  ::unsetenv("QUORVANE_RECORDER_EXPORT_DIR");
  ::unsetenv("TMPDIR");
  const auto folder = export_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder.value(), fs::path("/tmp/quorvane-recorder"));
  EXPECT_TRUE(fs::is_directory(folder.value()));
}

TEST_F(ExportFolderEnv, CreatesAPrivateFolderAndItsMissingParents) {
  ::setenv("TMPDIR", (temp_.path() / "a/b").c_str(), 1);
  const auto folder = export_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder.value(), temp_.path() / "a/b/quorvane-recorder");
  EXPECT_EQ(mode_of(folder.value()), 0700u);
  EXPECT_EQ(export_folder().value(), folder.value());  // an existing folder is fine
}

TEST_F(ExportFolderEnv, TheSettingIsTakenAsItIs) {
  // An explicit setting is used as the export folder itself, with no quorvane-recorder appended,
  // and it is created when missing.
  const auto wanted = temp_.path() / "x/y";
  ::setenv("QUORVANE_RECORDER_EXPORT_DIR", wanted.c_str(), 1);
  EXPECT_EQ(export_folder().value(), wanted);
  EXPECT_TRUE(fs::is_directory(wanted));
  // A folder the user named is theirs to open to others.
  ASSERT_EQ(::chmod(wanted.c_str(), 0755), 0);
  // A second call leaves the 0755 mode as it is, unlike the default folders, which are set to
  // 0700.
  EXPECT_EQ(export_folder().value(), wanted);
  EXPECT_EQ(mode_of(wanted), 0755u);
}

TEST_F(ExportFolderEnv, AnExistingDefaultFolderOfOursIsClosedToOthers) {
  // Both the shared name and the per-user name exist and are open to everyone before the call.
  for (const fs::path& folder :
       {temp_.path() / "quorvane-recorder",
        temp_.path() / ("quorvane-recorder-" + std::to_string(::geteuid()))}) {
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  }
  const auto first = export_folder();
  ASSERT_TRUE(first.ok()) << first.error();
  // The shared name is preferred while it is a usable directory, and its mode is narrowed to 0700.
  EXPECT_EQ(first.value(), temp_.path() / "quorvane-recorder");
  EXPECT_EQ(mode_of(first.value()), 0700u);

  // With the shared name taken by something else, the per-user folder serves, closed as well.
  fs::remove(first.value());
  // A regular file now occupies the shared name, so export_folder falls back to the name carrying
  // the effective user id.
  temp_.write("quorvane-recorder", "");
  const auto second = export_folder();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value(), temp_.path() / ("quorvane-recorder-" + std::to_string(::geteuid())));
  EXPECT_EQ(mode_of(second.value()), 0700u);
}

TEST_F(ExportFolderEnv, AForeignOrLinkedSharedFolderIsPassedOverForAPerUserOne) {
  const fs::path shared = temp_.path() / "quorvane-recorder";
  const fs::path per_user = temp_.path() / ("quorvane-recorder-" + std::to_string(::geteuid()));
  TempFolder elsewhere;
  // The shared name is a symlink to another folder; it is neither followed nor written through,
  // and the per-user folder is created instead.
  fs::create_directory_symlink(elsewhere.path(), shared);
  auto folder = export_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder.value(), per_user);
  EXPECT_EQ(mode_of(per_user), 0700u);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  // Both names unusable: a clear refusal instead of writing into someone else's folder.
  fs::remove(per_user);
  // A regular file now also takes the per-user name, leaving no usable default.
  temp_.write("quorvane-recorder-" + std::to_string(::geteuid()), "");
  folder = export_folder();
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.error().find("no safe export folder"), std::string::npos) << folder.error();
}

TEST_F(ExportFolderEnv, AFolderOwnedBySomeoneElseIsNotUsed) {
  // Only root can chown the folder to a different user, so other users skip this test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const fs::path shared = temp_.path() / "quorvane-recorder";
  fs::create_directory(shared);
  ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
  EXPECT_EQ(export_folder().value(),
            temp_.path() / ("quorvane-recorder-" + std::to_string(::geteuid())));
}

class ManagedFolder : public ::testing::Test {
 protected:
  // Each call writes a file holding the bytes RIFF under the given name and returns its path.
  fs::path clip(const std::string& name) { return dir_.write(name, "RIFF"); }
  TempFolder dir_;
  // dir_ is declared first, so it exists before folder_ binds to its path.
  const fs::path& folder_ = dir_.path();
};

TEST_F(ManagedFolder, ScanListsRegularWavFilesNewestFirst) {
  // Both access and modification times are set to the nanosecond, and AT_SYMLINK_NOFOLLOW keeps a
  // link from changing its target's times.
  const auto set_time = [](const fs::path& p, long seconds, long nanos) {
    const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  set_time(clip("old.wav"), 1000, 0);
  set_time(clip("a.WAV"), 2000, 5);
  // a.WAV and b.wav share a time, and the expected order lists b.wav first; newer.wav is later by
  // one nanosecond.
  set_time(clip("b.wav"), 2000, 5);
  set_time(clip("newer.wav"), 2000, 6);
  // None of these is listed: a different extension, the bare name .wav, a text file, a directory
  // and a symlink.
  clip("x.wave");
  clip(".wav");
  clip("notes.txt");
  fs::create_directory(folder_ / "folder.wav");
  fs::create_symlink(folder_ / "old.wav", folder_ / "link.wav");

  const auto scanned = scan_export_folder(folder_);
  ASSERT_TRUE(scanned.ok()) << scanned.error();
  std::vector<std::string> names;
  for (const auto& e : scanned.value()) {
    names.push_back(e.file_name);
    EXPECT_EQ(e.path, folder_ / e.file_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"newer.wav", "b.wav", "a.WAV", "old.wav"}));
  EXPECT_EQ(scanned->back().modified,
            std::chrono::system_clock::time_point(std::chrono::seconds(1000)));
  // A folder that does not exist is an error, not an empty list.
  EXPECT_FALSE(scan_export_folder(folder_ / "missing").ok());
}

TEST_F(ManagedFolder, DeleteAndRenameTouchOnlyRegularWavFilesOfTheFolder) {
  const auto kept = clip("kept.wav");
  fs::create_directory(folder_ / "sub");
  const auto nested = dir_.write("sub/deep.wav", "RIFF");
  fs::create_symlink(kept, folder_ / "link.wav");
  clip("notes.txt");
  struct Case {
    fs::path path;
    std::string error;
  };
  // A file in a subfolder, a non-wav file and a relative path are outside the folder; a symlink is
  // refused even though it points at a clip; a missing file reports the system's message.
  const Case cases[] = {
      {nested, "clip is outside the managed export directory"},
      {folder_ / "notes.txt", "clip is outside the managed export directory"},
      {"kept.wav", "clip is outside the managed export directory"},
      {folder_ / "link.wav", "clip is not a regular file"},
      {folder_ / "gone.wav", "No such file or directory"},
  };
  for (const auto& c : cases) {
    // Delete and rename give the same error for each case, and the checks after the loop show
    // nothing was removed.
    EXPECT_EQ(delete_clip_file(folder_, c.path).error(), c.error) << c.path;
    EXPECT_EQ(rename_clip_file(folder_, c.path, "New").error(), c.error) << c.path;
  }
  EXPECT_TRUE(fs::exists(nested));
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.wav"));

  // A path with a "." component still counts as inside the folder.
  ASSERT_TRUE(delete_clip_file(folder_, folder_ / "." / "kept.wav").ok());
  EXPECT_FALSE(fs::exists(kept));
}

TEST_F(ManagedFolder, RenameKeepsItsOwnNameAndNeverTakesAnother) {
  const auto a = clip("Alpha.wav");
  dir_.write("Beta.wav", "other");
  // Surrounding spaces are trimmed; the name equal to the current one returns the same path
  // without an error.
  EXPECT_EQ(rename_clip_file(folder_, a, " Alpha ").value(), a);
  EXPECT_EQ(rename_clip_file(folder_, a, "Beta.wav").error(),
            "a clip with that name already exists");
  fs::create_symlink(folder_ / "nowhere", folder_ / "Dangling.wav");
  // A dangling symlink still occupies the name even though its target is missing.
  EXPECT_EQ(rename_clip_file(folder_, a, "Dangling").error(),
            "a clip with that name already exists");
  EXPECT_EQ(rename_clip_file(folder_, a, "bad|name").error(), "invalid clip name");
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"Alpha.wav", "Beta.wav", "Dangling.wav"}));

  // The .wav extension is added to the bare name given.
  const auto renamed = rename_clip_file(folder_, a, "Gamma");
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(renamed.value(), folder_ / "Gamma.wav");
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"Beta.wav", "Dangling.wav", "Gamma.wav"}));
}

}  // namespace
}  // namespace quorvane
