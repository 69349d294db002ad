// The program's --list-midi as a user sees it. Build machines have no ALSA sequencer; there the
// list is empty and the ALSA library must not add its own complaints on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/subprocess.hpp"

namespace {

const std::string kProgram = KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone";

TEST(ProgramListMidi, ListsPortsOrNoneAndNothingElse) {
  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_"};
  const auto result = kovra::test::run_process(kProgram, {"--list-midi", "--headless"}, options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.rfind("MIDI inputs\n  ", 0), 0u) << result.out;
  if (access("/dev/snd/seq", F_OK) != 0) {
    EXPECT_EQ(result.out, "MIDI inputs\n  (none)\n");
  }
}

}  // namespace
