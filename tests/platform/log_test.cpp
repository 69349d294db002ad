// The logging facade writes each message as one line on standard error: a file name with a line
// feed or ESC in it (a status line that names the file) comes out escaped, not raw.
#include "platform/process/log.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Log, AMessageWithControlCharactersStaysOneLine) {
  testing::internal::CaptureStderr();
  kovra::log_error("quorvane::editor", "error status: load failed: a\nb\x1b[2J.wav");
  kovra::log_warning("kovra_gui::editor", "C:\\clips\\\"q\".wav\tok");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ERROR quorvane::editor] error status: load failed: a\\nb\\u{1b}[2J.wav\n"
            "[WARN kovra_gui::editor] C:\\clips\\\"q\".wav\\tok\n");
}

}  // namespace
