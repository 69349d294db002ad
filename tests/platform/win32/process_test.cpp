#include "platform/process/process.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/text/unicode.hpp"

namespace kovra {
namespace {

// The environment is UTF-16 on Windows: values outside the ANSI code page arrive whole, and a
// value that is no valid UTF-16 arrives as invalid UTF-8, so the settings treat it as they treat
// bad bytes on Linux.
TEST(WindowsEnvironment, IsReadAsUtf8FromUtf16) {
  const struct {
    const wchar_t* value;
    std::string utf8;
    bool valid;
  } cases[] = {
      {L"plain", "plain", true},
      {L"", "", true},
      {L"Zo\u00EB \u65E5\u672C", "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC", true},
      {L"\U0001F600", "\xF0\x9F\x98\x80", true},
      {L"a\xD800"
       L"b",
       "a\xED\xA0\x80"
       "b",
       false},
      {L"\xDC00", "\xED\xB0\x80", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"KOVRA_TEST_TEXT", c.value));
    const auto got = environment_variable("KOVRA_TEST_TEXT");
    ASSERT_TRUE(got) << c.utf8;
    EXPECT_EQ(*got, c.utf8);
    EXPECT_EQ(is_valid_utf8(*got), c.valid) << c.utf8;
  }
  // Longer than the first buffer the value is read into.
  const std::wstring long_value(1000, L'x');
  ASSERT_TRUE(SetEnvironmentVariableW(L"KOVRA_TEST_TEXT", long_value.c_str()));
  EXPECT_EQ(environment_variable("KOVRA_TEST_TEXT"), std::string(1000, 'x'));
  SetEnvironmentVariableW(L"KOVRA_TEST_TEXT", nullptr);
  EXPECT_EQ(environment_variable("KOVRA_TEST_TEXT"), std::nullopt);
}

// The program's own arguments are read again from the UTF-16 command line, whatever list the
// start-up code handed to main.
TEST(WindowsArguments, TheProcessesOwnComeFromTheCommandLine) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  ASSERT_NE(wide, nullptr);
  LocalFree(wide);
  EXPECT_EQ(process_arguments(__argc, __argv).size(), static_cast<std::size_t>(count - 1));
}

}  // namespace
}  // namespace kovra
