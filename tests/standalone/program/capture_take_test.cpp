// ctest-labels: gui
// A recorder never loses audio silently. A steady tone plays into the private PulseAudio server's
// sink while the program (its window on the private X server) records it as device input (ALSA's
// default input, the sink's monitor) or as desktop audio; a ten-second range of the live
// recording is selected on the overview, copied into the clip editor and saved, and the saved
// take is checked sample by sample: a sine obeys x[i] = 2 cos(w) x[i-1] - x[i-2], so one lost,
// repeated or made-up frame shows. Also with the program and busy loops sharing two cores, and
// with an odd block size. The program's own output goes to a second sink, whose monitor is
// recorded too: what it passes through must carry the tone without a break as well. A reference
// recording of the tone's sink, made beside the program, tells a source that broke by itself
// (the machine too busy for the tone player) from a fault of the program.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "src/export/wav.hpp"
#include "tests/support/program_ui.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/tone_check.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kProgram = KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone";
constexpr double kRate = 48000.0;
constexpr double kTone = 440.0;
constexpr double kAmplitude = 0.3;
constexpr double kToneSeconds = 16.0;
// When the tone starts (seconds after launch), and how long after its end the range is selected.
constexpr double kToneAt = 3.0;
constexpr double kAfterTone = 1.0;

using testing::shell;

// A child process of the test's own (a recorder of a monitor, a busy loop), killed on scope exit.
class Child {
 public:
  explicit Child(const std::string& command) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // True once the command has ended by itself.
  bool finished() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Records a sink's monitor as raw 32-bit float mono until stopped.
std::string monitor_recorder(const std::string& monitor, const fs::path& file) {
  return "parec -d " + monitor +
         " --format=float32le --rate=48000 --channels=1 --latency-msec=200 '" + file.string() + "'";
}

std::vector<float> read_raw(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<float> samples;
  float value = 0.0f;
  while (in.read(reinterpret_cast<char*>(&value), sizeof value)) samples.push_back(value);
  return samples;
}

std::vector<fs::path> wav_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() == ".wav") out.push_back(e.path());
  }
  return out;
}

// The tone's stretch of a recording, its ends left out (they fade in and out of silence).
kovra::test::ToneReport inner_tone(const std::vector<float>& mono) {
  const auto whole = kovra::test::analyse_tone(mono, kRate, kTone);
  if (whole.length < 2000) return whole;
  const std::vector<float> inner(
      mono.begin() + static_cast<std::ptrdiff_t>(whole.first + 500),
      mono.begin() + static_cast<std::ptrdiff_t>(whole.first + whole.length - 500));
  return kovra::test::analyse_tone(inner, kRate, kTone);
}

struct TakeCase {
  const char* name;
  std::vector<std::string> options;
  bool busy = false;  // the program and two busy loops share two cores
  // The program plays its input: check what it plays. Not on a busy machine: there the sound
  // server itself, which runs at no special priority here, is starved for longer than a
  // monitor's buffer lasts.
  bool pass_through = false;
};

void PrintTo(const TakeCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureTake : public ::testing::TestWithParam<TakeCase> {};

TEST_P(CaptureTake, ATenSecondTakeOfASteadyToneHasNoBreak) {
  if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    GTEST_SKIP() << "needs tests/env/with-x and tests/env/with-pulse";
  }
  const TakeCase& c = GetParam();
  testing::TempFolder folder;
  const fs::path exports = folder.path() / "exports";
  const fs::path tone = folder.path() / "tone.wav";
  const fs::path reference = folder.path() / "reference.raw";
  const fs::path played = folder.path() / "played.raw";
  ASSERT_EQ(
      std::system(("sox -n -r 48000 -c 2 '" + tone.string() + "' synth " +
                   std::to_string(kToneSeconds) + " sine 440 vol " + std::to_string(kAmplitude))
                      .c_str()),
      0);
  // The program plays into a sink of its own, so its output does not come back as its input.
  if (shell("pactl list short sinks | grep -c kovra_played") == "0") {
    ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=kovra_played rate=48000 "
                          "channels=2 norewinds=1 >/dev/null"),
              0);
  }

  std::vector<std::string> args = c.options;
  args.push_back("-v");  // losses are said on standard error
  std::string program = kProgram;
  std::vector<std::unique_ptr<Child>> busy;
  if (c.busy) {
    // Two cores the test may use, each with a busy loop beside the program.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < 2; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
    }
    const std::string list = std::to_string(cores.front()) + "," + std::to_string(cores.back());
    args.insert(args.begin(), {"-c", list, kProgram});
    program = "/usr/bin/taskset";
    for (int cpu : cores) {
      busy.push_back(std::make_unique<Child>("taskset -c " + std::to_string(cpu) +
                                             " sh -c 'while :; do :; done'"));
    }
  }

  kovra::test::ProcessOptions options;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_", "KOVRA_SCALE", "QUORVANE_RECORDER_",
                               "PULSE_SINK"};
  options.env["QUORVANE_RECORDER_EXPORT_DIR"] = exports.string();
  options.env["PULSE_SINK"] = "kovra_played";
  options.timeout = std::chrono::seconds(90);
  const auto start = Clock::now();
  int step = 0;
  double next_try = 0.0;
  std::string window;
  std::unique_ptr<Child> reference_recorder, played_recorder, player;
  double tone_ended = 0.0;
  options.stop_when = [&](const std::string&) {
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    if (step == 0 && t > kToneAt) {
      reference_recorder =
          std::make_unique<Child>(monitor_recorder("kovra_test.monitor", reference));
      played_recorder = std::make_unique<Child>(monitor_recorder("kovra_played.monitor", played));
      player = std::make_unique<Child>("paplay '" + tone.string() + "'");
      step = 1;
    } else if (step == 1 && tone_ended == 0.0) {
      // A busy machine can start the player late: select a second after the tone has ended.
      if (player->finished()) tone_ended = t;
    } else if (step == 1 && t > tone_ended + kAfterTone) {
      reference_recorder->stop();
      played_recorder->stop();
      busy.clear();
      window = shell("xdotool search --name '^Quorvane-Recorder' | head -n1");
      if (window.empty()) return true;
      step = 2;
    } else if (step >= 2) {
      if (!wav_files(exports).empty()) return true;
      // A slow frame can split the double click: try again a few times.
      if (t < next_try) return false;
      if (step > 4) return true;
      // Over the overview its view holds the whole recording so far; a double click selects
      // all of it that is in view (the tone, with silence before and after). Then EDIT
      // SELECTION under the overview and SAVE in the EXPORT section.
      const std::string w = " --window " + window + " ";
      const std::string pause = " sleep 0.2 ";
      shell("xdotool mousemove" + w + "400 100" + pause + "click --repeat 2 --delay 60 1" + pause +
            "mousemove" + w + "84 180" + pause + "click 1" + pause + "mousemove" + w + "726 562" +
            pause + "click 1" + pause);
      next_try = t + 5.0;
      ++step;
    }
    return false;
  };
  const auto run = kovra::test::run_process(program, args, options);
  busy.clear();
  ASSERT_TRUE(run.stopped) << run.err;
  ASSERT_FALSE(window.empty()) << "the window did not open";

  const auto source = inner_tone(read_raw(reference));
  ASSERT_EQ(source.jumps, 0u) << "the tone broke in its own sink: the machine is too busy to judge";

  const auto files = wav_files(exports);
  ASSERT_EQ(files.size(), 1u) << run.err;
  auto clip = read_wav_clip(files[0], 0);
  ASSERT_TRUE(clip.ok()) << clip.error();
  std::vector<float> left;
  for (std::size_t f = 0; f < clip->frames; ++f) left.push_back(clip->samples[f * clip->channels]);
  const auto take = inner_tone(left);
  EXPECT_GE(static_cast<double>(take.length) / kRate, kToneSeconds - 1.5) << files[0];
  EXPECT_EQ(take.jumps, 0u) << "frames were lost, repeated or made up in the take";
  EXPECT_LE(take.longest_quiet, 2u) << "silence in the take";  // a sine may be near 0 twice
  EXPECT_NEAR(take.frequency, kTone, kTone * 0.002);
  EXPECT_NEAR(take.level_db, 20.0 * std::log10(kAmplitude), 0.2);
  EXPECT_EQ(run.err.find("capture lost audio"), std::string::npos) << run.err;

  if (c.pass_through) {
    const auto out = inner_tone(read_raw(played));
    EXPECT_GE(static_cast<double>(out.length) / kRate, kToneSeconds - 1.5) << "the tone was played";
    EXPECT_EQ(out.jumps, 0u) << "what the program plays breaks";
    EXPECT_LE(out.longest_quiet, 2u) << "silence in what the program plays";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CaptureTake,
    ::testing::Values(TakeCase{"DeviceInput", {"--capture-source", "input"}, false, true},
                      TakeCase{"DeviceInputBusy", {"--capture-source", "input"}, true, false},
                      TakeCase{"DeviceInputBusyOddBlock",
                               {"--capture-source", "input", "--buffer", "441"},
                               true,
                               false},
                      TakeCase{"DesktopAudio", {"--capture-source", "desktop"}, false, false},
                      TakeCase{"DesktopAudioBusy", {"--capture-source", "desktop"}, true, false}),
    [](const ::testing::TestParamInfo<TakeCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quorvane
