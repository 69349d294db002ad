// ctest-labels: unit asan
#include "platform/file_bytes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

namespace {

class ReadFileBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    char path_template[] = "/tmp/kovra-file-bytes-XXXXXX";
    ASSERT_NE(::mkdtemp(path_template), nullptr);
    dir_ = path_template;
  }
  void TearDown() override {
    for (const char* name : {"/file", "/fifo"}) ::unlink((dir_ + name).c_str());
    ::rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(ReadFileBytes, ReadsUpToTheCapAndRefusesMore) {
  const std::string path = dir_ + "/file";
  const std::string content(200000, 'x');  // several read chunks
  std::ofstream(path, std::ios::binary) << content;

  const auto whole = kovra::read_file_bytes(path, content.size());
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(std::string(whole->begin(), whole->end()), content);

  const auto over = kovra::read_file_bytes(path, content.size() - 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "File too large");
  ::unlink(path.c_str());

  const auto missing = kovra::read_file_bytes(path, 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(ReadFileBytes, RefusesEverythingButRegularFilesWithoutWaiting) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    auto reading =
        std::async(std::launch::async, [&] { return kovra::read_file_bytes(path, 1000); });
    if (reading.wait_for(std::chrono::seconds(2)) == std::future_status::timeout) {
      ADD_FAILURE() << path << ": reading waited for a writer";
      // Let the blocked open finish so the test can end: a writer arrives and leaves.
      const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    const auto bytes = reading.get();
    ASSERT_FALSE(bytes.ok()) << path;
    EXPECT_EQ(bytes.error(), kovra::kNotARegularFile) << path;
  }
  EXPECT_EQ(kovra::read_file_bytes(dir_, 1000).error(), "Is a directory");
}

}  // namespace
