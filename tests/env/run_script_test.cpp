// ctest-labels: integration
// scripts/with-sound, behind scripts/run: on a machine without a sound server or card it starts a
// private server only for runs that play or record, and that server's default input is not the
// output's own monitor (device input would record the program's output and feed it back).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/subprocess.hpp"

namespace {

bool machine_has_sound_cards() {
  std::ifstream cards("/proc/asound/cards");
  std::string line;
  while (std::getline(cards, line)) {
    const auto first = line.find_first_not_of(' ');
    if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first]))) {
      return true;
    }
  }
  return false;
}

class WithSound : public ::testing::Test {
 protected:
  void SetUp() override {
    if (machine_has_sound_cards()) GTEST_SKIP() << "this machine has a sound card";
    folder_ =
        std::filesystem::temp_directory_path() / ("kovra-with-sound-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    // Stands in for the program: says which server it was given and that server's default input.
    program_ = folder_ / "program";
    std::ofstream(program_) << "#!/bin/sh\n"
                               "echo \"server=${PULSE_SERVER:-none}\"\n"
                               "pactl info 2>/dev/null | sed -n 's/^Default Source: /source=/p'\n";
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs with-sound as on a machine without a reachable server.
  std::string with_sound(const std::string& args) {
    return kovra::test::shell_output(
        "env PULSE_SERVER=unix:/nonexistent/kovra-no-server XDG_RUNTIME_DIR=" + folder_.string() +
        " " KOVRA_SOURCE_DIR "/scripts/with-sound " + program_.string() + " " + args +
        " 2>/dev/null");
  }

  std::filesystem::path folder_;
  std::filesystem::path program_;
};

TEST_F(WithSound, ARunThatRecordsGetsAPrivateServerWhoseDefaultInputIsNotTheMonitor) {
  const std::string out = with_sound("--headless --capture-source input");
  EXPECT_EQ(out.find("server=unix:/nonexistent"), std::string::npos) << out;
  EXPECT_NE(out.find("source=kovra_input\n"), std::string::npos) << out;
}

TEST_F(WithSound, HelpAndTheListCommandsStartNoServer) {
  for (const char* args : {"--help", "-h", "--list-devices", "--list-midi", "--list-presets",
                           "--list-bus-layouts", "-v --list-devices"}) {
    EXPECT_EQ(with_sound(args), "server=unix:/nonexistent/kovra-no-server\n") << args;
  }
}

}  // namespace
