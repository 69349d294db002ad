// ctest-labels: unit asan
// The one way files are written safely, as every writer of the program uses it: the temporary
// names it makes are the ones the leftover clean-up knows, and a write still in progress is
// neither a leftover nor forgotten by a program that is told to end.
#include "platform/files/file_write.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/path_text.hpp"
#include "platform/files/writes_in_progress.hpp"
#include "tests/support/temp_folder.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::file_content;
using quorvane::testing::TempFolder;

bool any_temp_name(std::string_view name) {
  return temp_name_prefix(name).has_value();
}

TEST(FileWrite, TemporaryNamesAreRecognisedExactlyAsTheyAreMade) {
  const struct {
    const char* name;
    std::optional<std::string_view> prefix;
  } cases[] = {
      {".kovra-4242-0.tmp", ".kovra-4242-"},
      {".kovra-4242-999.tmp", ".kovra-4242-"},
      {"take.wav.quorvane-recorder-9999.tmp", "take.wav.quorvane-recorder-"},
      {"7.tmp", ""},
      {"take.wav.quorvane-recorder-10000.tmp", std::nullopt},
      {"take.wav.quorvane-recorder-01.tmp", std::nullopt},
      {"take.wav.quorvane-recorder-.tmp", std::nullopt},
      {"take.wav.quorvane-recorder-99999999999999999999.tmp", std::nullopt},
      {"take.wav.quorvane-recorder-3.TMP", std::nullopt},
      {"take.wav.quorvane-recorder-3.tmp.bak", std::nullopt},
      {".tmp", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(temp_name_prefix(c.name), c.prefix) << c.name;
  }

  // What create makes, with the first numbers taken, is recognised with the prefix it was given.
  TempFolder folder;
  folder.write("take.wav.quorvane-recorder-0.tmp");
  folder.write("take.wav.quorvane-recorder-1.tmp");
  auto file = PendingFile::create(folder.path(), "take.wav.quorvane-recorder-");
  ASSERT_TRUE(file.ok()) << file.error();
  const std::string name = path_to_utf8(file->path().filename());
  EXPECT_EQ(name, "take.wav.quorvane-recorder-2.tmp");
  EXPECT_EQ(temp_name_prefix(name), "take.wav.quorvane-recorder-");
}

// Presets and state files are written with PendingFile::write: while one is pending, the
// clean-up of another process leaves it alone and a closing program waits for it.
TEST(FileWrite, AWriteInProgressIsNoLeftoverAndHoldsUpAClosingProgram) {
  TempFolder folder;
  const std::vector<std::uint8_t> bytes{'p', 'r', 'e', 's', 'e', 't'};
  {
    auto pending = PendingFile::write(folder.path(), bytes);
    ASSERT_TRUE(pending.ok()) << pending.error();
    EXPECT_TRUE(any_temp_name(path_to_utf8(pending->path().filename())));
    EXPECT_FALSE(wait_for_file_writes(std::chrono::milliseconds(0)));
    EXPECT_EQ(remove_stale_temp_files(folder.path(), &any_temp_name).value(), 0u);
    ASSERT_TRUE(fs::exists(pending->path()));
    const auto placed = pending->place_if_free(folder / "mine.preset");
    ASSERT_TRUE(placed.ok()) << placed.error();
    EXPECT_EQ(*placed, PlaceResult::Placed);
  }
  EXPECT_TRUE(wait_for_file_writes(std::chrono::milliseconds(0)));
  EXPECT_EQ(file_content(folder / "mine.preset"), "preset");
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path());
  EXPECT_EQ(names, std::vector<fs::path>{folder / "mine.preset"});
}

}  // namespace
}  // namespace kovra
