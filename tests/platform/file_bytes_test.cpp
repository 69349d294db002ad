// ctest-labels: unit asan
#include "platform/file_bytes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

TEST(ReadFileBytes, ReadsUpToTheCapAndRefusesMore) {
  char path_template[] = "/tmp/kovra-file-bytes-XXXXXX";
  const int fd = mkstemp(path_template);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string path = path_template;
  const std::string content(200000, 'x');  // several read chunks
  std::ofstream(path, std::ios::binary) << content;

  const auto whole = kovra::read_file_bytes(path, content.size());
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(std::string(whole->begin(), whole->end()), content);

  const auto over = kovra::read_file_bytes(path, content.size() - 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "File too large");
  ::unlink(path.c_str());

  // An endless device stops at the cap instead of filling memory.
  const auto endless = kovra::read_file_bytes("/dev/zero", 1000);
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error(), "File too large");

  const auto missing = kovra::read_file_bytes(path, 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
