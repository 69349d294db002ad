#include "platform/thread_name.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace kovra {
namespace {

std::string name_of_thread_running(std::string_view wanted) {
  std::string out;
  std::thread t([&] {
    ASSERT_TRUE(set_current_thread_name(wanted).ok());
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    out = buf;
  });
  t.join();
  return out;
}

TEST(ThreadName, KeepsWhatFitsInFifteenBytes) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"kovra-task-pool", "kovra-task-pool"},
      {"kovra-standalone-output", "kovra-standalon"},
      {"short", "short"},
      {"abcdefghijklmn\xC3\xA9", "abcdefghijklmn"},  // a two-byte character is not split
  };
  for (const auto& c : cases) EXPECT_EQ(name_of_thread_running(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kovra
