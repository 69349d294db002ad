// The Windows command-line quoting of the folder DIR opens: whatever the folder's name (it can
// come from the environment), the started program reads back exactly one argument, that name.
#include "platform/process/command_line.hpp"

#include <gtest/gtest.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>

#include <vector>

#include "platform/win32/system_library.hpp"
#include "platform/win32/text.hpp"
#endif

namespace kovra {
namespace {

struct QuoteCase {
  const char* what;
  std::string argument;
  std::string quoted;
};

const QuoteCase kQuoteCases[] = {
    {"plain folder", "C:\\Users\\me\\Music", "\"C:\\Users\\me\\Music\""},
    {"spaces", "C:\\My Clips\\take", "\"C:\\My Clips\\take\""},
    {"trailing backslash", "C:\\My Clips\\", "\"C:\\My Clips\\\\\""},
    {"two trailing backslashes", "C:\\x\\\\", "\"C:\\x\\\\\\\\\""},
    {"drive root", "C:\\", "\"C:\\\\\""},
    {"a quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
    {"backslash before a quote", "x\\\"y", "\"x\\\\\\\"y\""},
    {"a quote that would end the argument", "C:\\x\" /select,C:\\Windows",
     "\"C:\\x\\\" /select,C:\\Windows\""},
    {"network share", "\\\\server\\share\\", "\"\\\\server\\share\\\\\""},
    {"tab", "a\tb", "\"a\tb\""},
    {"comma", "C:\\a,b", "\"C:\\a,b\""},
    {"non-ASCII", "C:\\Musik\\Caf\u00e9 \u65e5\u672c", "\"C:\\Musik\\Caf\u00e9 \u65e5\u672c\""},
    {"empty", "", "\"\""},
};

TEST(WindowsArgument, IsQuotedSoThatItReadsBackWhole) {
  for (const QuoteCase& c : kQuoteCases) {
    EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.what;
  }
}

#if defined(_WIN32)
// The system's own parser (shell32's CommandLineToArgvW, loaded by name) reads the line the
// file manager gets as the program and the one folder.
TEST(WindowsArgument, TheSystemParserReadsOneArgument) {
  const HMODULE shell = win32::load_system_library(L"shell32.dll");
  ASSERT_NE(shell, nullptr);
  using Parse = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  const auto parse =
      reinterpret_cast<Parse>(reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")));
  ASSERT_NE(parse, nullptr);
  for (const QuoteCase& c : kQuoteCases) {
    const std::wstring line =
        win32::widen(quote_windows_argument("explorer") + " " + quote_windows_argument(c.argument));
    int count = 0;
    LPWSTR* args = parse(line.c_str(), &count);
    ASSERT_NE(args, nullptr) << c.what;
    std::vector<std::string> read;
    for (int i = 0; i < count; ++i) read.push_back(win32::narrow(args[i]));
    LocalFree(args);
    EXPECT_EQ(read, (std::vector<std::string>{"explorer", c.argument})) << c.what;
  }
}
#endif

}  // namespace
}  // namespace kovra
