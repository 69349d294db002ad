// ctest-labels: unit asan
#include "platform/files/file_bytes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Gives each test its own temporary folder. dir_ is initialised from folder_, so folder_ must stay
// declared first.
class ReadFileBytes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  quorvane::testing::TempFolder folder_;
  const std::string dir_ = folder_.path().string();
};

TEST_F(ReadFileBytes, ReadsUpToTheCapAndRefusesMore) {
  const std::string path = dir_ + "/file";
  const std::string content(200000, 'x');  // several read chunks
  std::ofstream(path, std::ios::binary) << content;

  // The cap is inclusive: a cap equal to the size reads the whole file, while one byte less is
  // refused with "File too large".
  const auto whole = kovra::read_file_bytes(path, content.size());
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(std::string(whole->begin(), whole->end()), content);

  const auto over = kovra::read_file_bytes(path, content.size() - 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "File too large");
  std::filesystem::remove(path);

  // A missing file reports the system's error text.
  const auto missing = kovra::read_file_bytes(path, 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(ReadFileBytes, RefusesEverythingButRegularFilesWithoutWaiting) {
#if defined(_WIN32)
  const std::vector<std::string> others = {"NUL"};
#else
  // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends, so a
  // reader that neither checks the file type nor sets a limit would wait forever.
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> others = {fifo, "/dev/zero"};
#endif
  for (const std::string& path : others) {
    // Running on another thread turns a hang into a timeout after two seconds instead of a stuck
    // test run.
    auto reading =
        std::async(std::launch::async, [&] { return kovra::read_file_bytes(path, 1000); });
    if (reading.wait_for(std::chrono::seconds(2)) == std::future_status::timeout) {
      ADD_FAILURE() << path << ": reading waited for a writer";
#if !defined(_WIN32)
      // Let the blocked open finish so the test can end: a writer arrives and leaves.
      const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
#endif
    }
    const auto bytes = reading.get();
    ASSERT_FALSE(bytes.ok()) << path;
    EXPECT_EQ(bytes.error(), kovra::kNotARegularFile) << path;
  }
  // A directory gives its own system error text rather than kNotARegularFile.
  EXPECT_EQ(kovra::read_file_bytes(dir_, 1000).error(), "Is a directory");
}

}  // namespace
