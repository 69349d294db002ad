// What the clean-up at editor open removes from the export folder on Windows: only a regular file
// of that folder itself, with a leftover's name, that no save holds. Links and junctions named
// like a leftover are left alone together with what they lead to, whatever the file system says
// of them (wine shows a Unix symbolic link to a file as a plain file).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/path_text.hpp"
#include "src/export/staged_file.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_folder.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::file_content;
using testing::TempFolder;

bool name_exists(const fs::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Out of the clean-up's one-minute grace for files a save may still be about to move.
void make_old(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

// Runs a program of the machine under wine (its Unix programs, reached through drive Z:) with
// Unix paths as arguments, and waits until `done` holds: wine hands back no process handle to
// wait on. False outside wine.
template <typename Done>
bool run_on_host(const std::wstring& program, const std::string& option,
                 const std::vector<fs::path>& paths, Done done) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return false;
  const std::wstring file = L"Z:\\bin\\" + program;
  std::wstring line = L"\"" + file + L"\" " + kovra::path_from_utf8(option).wstring();
  for (const fs::path& path : paths) {
    // A link's own name: its folder resolved, the name kept.
    char* folder = unix_name(path.parent_path().c_str());
    if (folder == nullptr) return false;
    const std::string unix_path = std::string(folder) + "/" + kovra::path_to_utf8(path.filename());
    HeapFree(GetProcessHeap(), 0, folder);
    line += L" \"" + kovra::path_from_utf8(unix_path).wstring() + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  return kovra::test::eventually(done);
}

// The links a test makes, removed again before its folders go: removing the folders would
// follow them (and under wine delete what they lead to).
class Links {
 public:
  Links() = default;
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;
  ~Links() {
    for (const Made& made : made_) {
      if (made.on_host) {
        run_on_host(L"rm", "-f", {made.link}, [&] { return !name_exists(made.link); });
      } else if (made.folder) {
        RemoveDirectoryW(made.link.c_str());
      } else {
        DeleteFileW(made.link.c_str());
      }
    }
  }

  // A symbolic link (to a folder: a directory link) where the system makes one. wine makes none
  // (its CreateSymbolicLinkW reports success and makes nothing): there the machine's ln makes the
  // Unix symbolic link that wine shows, to a file as a plain file, to a folder as a folder with a
  // reparse point, as a junction shows.
  bool make(const fs::path& link, const fs::path& target, bool folder) {
    const DWORD flags =
        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && name_exists(link)) {
      made_.push_back({link, folder, false});
      return true;
    }
    if (!run_on_host(L"ln", "-s", {target, link}, [&] { return name_exists(link); })) {
      return false;
    }
    made_.push_back({link, folder, true});
    return true;
  }

 private:
  struct Made {
    fs::path link;
    bool folder;
    bool on_host;
  };
  std::vector<Made> made_;
};

TEST(WindowsStagedLeftovers, OnlyARegularFileOfTheFolderItselfIsRemoved) {
  TempFolder folder;
  TempFolder elsewhere;
  const fs::path outside = elsewhere.write("keep.wav.quorvane-recorder-0.tmp", "outside");
  const fs::path shared = elsewhere.write("shared.wav", "shared");
  const fs::path clip = folder.write("take.wav", "a clip");
  const fs::path leftover = folder.write("take.wav.quorvane-recorder-0.tmp", "partial");
  for (const fs::path& path : {outside, shared, clip, leftover}) make_old(path);

  const fs::path file_link = folder / "link.wav.quorvane-recorder-1.tmp";
  const fs::path inner_link = folder / "inner.wav.quorvane-recorder-2.tmp";
  const fs::path folder_link = folder / "junction.wav.quorvane-recorder-3.tmp";
  const fs::path hard_link = folder / "hard.wav.quorvane-recorder-4.tmp";
  Links links;
  if (!links.make(file_link, outside, false) || !links.make(inner_link, clip, false) ||
      !links.make(folder_link, elsewhere.path(), true)) {
    GTEST_SKIP() << "this system makes no links";
  }
  ASSERT_TRUE(CreateHardLinkW(hard_link.c_str(), shared.c_str(), nullptr));

  const auto removed = remove_stale_staged_files(folder.path());
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(*removed, 1u);
  EXPECT_FALSE(name_exists(leftover));
  EXPECT_EQ(file_content(outside), "outside") << "a link outside the folder leads to it";
  EXPECT_EQ(file_content(clip), "a clip") << "a link inside the folder leads to it";
  EXPECT_EQ(file_content(shared), "shared");
  for (const fs::path& link : {file_link, inner_link, folder_link, hard_link}) {
    EXPECT_TRUE(name_exists(link)) << link.filename().string();
  }
  EXPECT_TRUE(fs::is_directory(elsewhere.path()));
}

}  // namespace
}  // namespace quorvane
