/*
 * Checks set_current_thread_name by naming a fresh thread and reading the name back through the
 * platform's own interface. On Windows the whole UTF-8 name must come back. Elsewhere the name is
 * cut to fit in 15 bytes, and never inside a multi-byte character.
 */
#include "platform/concurrency/thread_name.hpp"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include "platform/win32/text.hpp"
#else
#include <pthread.h>
#endif

#include <string>
#include <thread>

namespace kovra {
namespace {

// The name is set and read on a new thread, so the test's own thread keeps its name. out is
// written inside that thread and read only after the join.
std::string name_of_thread_running(std::string_view wanted) {
  std::string out;
  std::thread t([&] {
    // A failing ASSERT here returns from the lambda only, which leaves out empty.
    ASSERT_TRUE(set_current_thread_name(wanted).ok());
#if defined(_WIN32)
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // GetThreadDescription is looked up at run time. If it is missing or fails, out stays empty
    // and the comparison fails.
    const auto get_description = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR description = nullptr;
    if (get_description != nullptr &&
        SUCCEEDED(get_description(GetCurrentThread(), &description))) {
      out = win32::narrow(description);
      LocalFree(description);
    }
#else
    // The buffer is zeroed, so out is still a terminated string if the call fails.
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    out = buf;
#endif
  });
  t.join();
  return out;
}

#if defined(_WIN32)
TEST(ThreadName, WindowsKeepsTheWholeName) {
  for (std::string_view name : {"kovra-standalone-output", "short", "abcdefghijklmn\xC3\xA9"}) {
    EXPECT_EQ(name_of_thread_running(name), name);
  }
}
#else
// "kovra-standalone-output" keeps only its first 15 bytes. In the last case, 14 ASCII bytes plus a
// two-byte character make 16, so the whole character goes and 14 bytes remain.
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
#endif

}  // namespace
}  // namespace kovra
