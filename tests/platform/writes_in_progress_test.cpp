// The count of file writes in progress that a closing program waits for.
#include "platform/files/writes_in_progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "src/export/staged_file.hpp"
#include "tests/support/temp_folder.hpp"

namespace kovra {
namespace {

using namespace std::chrono_literals;

TEST(WriteActivity, WaitsForAWriteToFinishButOnlySoLong) {
  // With no write in progress, even a zero wait succeeds at once.
  EXPECT_TRUE(wait_for_file_writes(0ms));
  // The scope counts as one write in progress until the optional is reset.
  std::optional<FileWriteScope> write(std::in_place);
  const auto start = std::chrono::steady_clock::now();
  // The open write makes the wait time out, and the wait must block for the full 50 ms before it
  // does.
  EXPECT_FALSE(wait_for_file_writes(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  // A second thread ends the write after 30 ms, so the long wait returns true well before its 10 s
  // limit.
  std::thread finisher([&] {
    std::this_thread::sleep_for(30ms);
    write.reset();
  });
  EXPECT_TRUE(wait_for_file_writes(10s));
  finisher.join();
}

TEST(WriteActivity, AStagedFileCountsUntilItIsGone) {
  quorvane::testing::TempFolder folder;
  {
    auto staged = quorvane::StagedFile::create(folder.path(), "clip");
    ASSERT_TRUE(staged.ok()) << staged.error();
    auto moved = std::move(*staged);
    // A staged file still counts as a write after it is moved; only once it leaves scope does the
    // count fall back to zero.
    EXPECT_FALSE(wait_for_file_writes(0ms));
  }
  EXPECT_TRUE(wait_for_file_writes(0ms));
}

}  // namespace
}  // namespace kovra
