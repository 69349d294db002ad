// ctest-labels: integration
// An always-on recorder outlives its sound server: the host with the recorder plug-in, capturing
// desktop audio or ALSA's default input, keeps recording after the server it plays to and records
// from is killed by its pid and started again on the same address, also when the server is killed
// outright while a tone plays (audio in flight inside the client library), and a take saved after
// the restart carries what was played. The test runs a private server
// of its own (tests/env/pulse-daemon), so it can do that without disturbing the other tests'
// server.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "kovra-standalone/src/audio/audio_host.hpp"
#include "src/dsp/render.hpp"
#include "src/export/folder.hpp"
#include "src/export/wav.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/recorder_host.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/tone_check.hpp"

extern char** environ;

namespace kovra::standalone {
namespace {

using namespace std::chrono_literals;

constexpr double kTone = 440.0;

class PrivateServer {
 public:
  PrivateServer() {
    char pattern[] = "/tmp/kovra-restart.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made != nullptr) runtime_ = made;
    // Every PulseAudio client of this process, ALSA's pulse plug-in included, finds this server.
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", (runtime_ + "/pulse").c_str(), 1);
    ::setenv("PULSE_STATE_PATH", (runtime_ + "/state").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + runtime_ + "/pulse/native").c_str(), 1);
  }
  ~PrivateServer() {
    kill();
    std::error_code ignored;
    std::filesystem::remove_all(runtime_, ignored);
  }

  // Starts the server and waits until it answers.
  bool start() {
    const std::string script = KOVRA_SOURCE_DIR "/tests/env/pulse-daemon";
    char* argv[] = {const_cast<char*>(script.c_str()), const_cast<char*>(runtime_.c_str()),
                    nullptr};
    if (::posix_spawn(&pid_, script.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    return test::eventually([] { return std::system("pactl info >/dev/null 2>&1") == 0; });
  }

  // Kills the server by its pid and reaps it.
  void kill(int signal = SIGTERM) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::string runtime_;
  pid_t pid_ = -1;
};

// The recorder's write position advances by at least a second of audio within the wait.
bool records(const std::shared_ptr<quorvane::RecorderShared>& shared) {
  const std::uint64_t from = shared->write_position.load();
  return test::eventually([&] { return shared->write_position.load() >= from + 48000; }, 10s);
}

struct RestartCase {
  const char* name;
  CaptureSource source;
  const char* running_again;  // the capture side's line when it runs again
  // Killed (SIGKILL) while a tone plays, rather than stopped while all is silent: audio is in
  // flight inside the client library when its server vanishes.
  bool while_playing = false;
};

void PrintTo(const RestartCase& c, std::ostream* os) {
  *os << c.name;
}

class HostServerRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(HostServerRestart, RecordingAndCaptureComeBackWhenTheServerRestarts) {
  const RestartCase& c = GetParam();
  const bool desktop = c.source == CaptureSource::DesktopOutput;
  PrivateServer server;
  ASSERT_TRUE(server.start());
  HostSettings options;
  options.capture_source = c.source;
  options.sample_rate = 48000;
  // The default input is the sink's monitor: a playing output would feed back into it.
  if (!desktop) options.output_enabled = false;
  ::testing::internal::CaptureStderr();
  auto host = start_audio(options, test::recorder_type(), audio::system_backend());
  ASSERT_TRUE(host) << host.error();
  CaptureCells& cells = *host->capture.cells;
  const auto shared = test::recorder_shared(*host);
  ASSERT_TRUE(test::eventually([&] { return cells.status.load() == CaptureStatus::Active; }));
  ASSERT_TRUE(records(shared));

  std::optional<test::TonePlayer> playing;
  if (c.while_playing) {
    playing.emplace(kTone, 0.5, 30.0);
    std::this_thread::sleep_for(1s);
  }
  server.kill(c.while_playing ? SIGKILL : SIGTERM);
  playing.reset();
  // Recording stops with the output stream; the source stays wanted (desktop audio keeps the
  // output silent).
  ASSERT_TRUE(test::eventually([&] { return !host->capture_active->load(); }));
  std::this_thread::sleep_for(1500ms);
  const std::uint64_t stalled = shared->write_position.load();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(shared->write_position.load(), stalled) << "nothing plays without a server";
  EXPECT_EQ(cells.requested.load(), c.source);
  EXPECT_EQ(host->speaker->feedback_lock.load(), desktop);

  ASSERT_TRUE(server.start());
  EXPECT_TRUE(records(shared)) << "the ring advances again";
  EXPECT_TRUE(test::eventually([&] { return cells.status.load() == CaptureStatus::Active; }, 10s));
  EXPECT_TRUE(host->capture_active->load());
  EXPECT_FALSE(host->speaker->output_enabled.load()) << "still locked for desktop capture";
  // What plays after the restart is recorded.
  {
    test::TonePlayer player(kTone, 0.5, 2.0);
    player.join();
    EXPECT_TRUE(player.ok()) << player.error();
  }
  std::this_thread::sleep_for(300ms);
  const auto tone =
      test::analyse_tone(test::recorded_left_tail(*shared, 3 * 48000), 48000.0, kTone);
  test::expect_whole_tone(tone, 48000.0, 2.0, kTone, 0.5);
  stop_audio_host(std::move(*host));

  const std::string err = ::testing::internal::GetCapturedStderr();
  // Each side says once that it stopped and once that it runs again, however many tries it took.
  for (const char* line : {"output stream stopped (", "output stream running again\n",
                           "capture stopped: ", c.running_again}) {
    const std::size_t first = err.find(line);
    EXPECT_NE(first, std::string::npos) << line << " in\n" << err;
    EXPECT_EQ(err.find(line, first + 1), std::string::npos) << line << " twice in\n" << err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, HostServerRestart,
    ::testing::Values(RestartCase{"DesktopAudio", CaptureSource::DesktopOutput,
                                  "capture running again: Desktop Audio\n"},
                      RestartCase{"DeviceInput", CaptureSource::DeviceInput,
                                  "capture running again: Device Input\n"},
                      RestartCase{"DesktopAudioWhilePlaying", CaptureSource::DesktopOutput,
                                  "capture running again: Desktop Audio\n", true},
                      RestartCase{"DeviceInputWhilePlaying", CaptureSource::DeviceInput,
                                  "capture running again: Device Input\n", true}),
    [](const ::testing::TestParamInfo<RestartCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace kovra::standalone
