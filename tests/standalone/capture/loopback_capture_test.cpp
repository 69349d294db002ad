// ctest-labels: unit tsan
// The capture switch as the Windows build runs it, over the fake audio library: desktop audio is
// a loopback stream on an output device, device input picks and falls back between
// configurations, the output is held silent only while desktop audio is captured, and every
// outcome shows in the shared cells and on standard error.
#include "kovra-standalone/src/capture/loopback_capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/capture/capture.hpp"
#include "kovra-standalone/src/capture/capture_device.hpp"
#include "platform/audio/fake_backend.hpp"
#include "tests/support/eventually.hpp"

namespace kovra::standalone {
namespace {

using audio::Direction;
using audio::SampleFormat;
using test::eventually;

// The host sample rate given to setup_capture and open_device_input. The mic messages name it as
// the preferred "44100 Hz". The frame test expects about 4800 × 44100 / 48000 = 4410 frames from
// 4800 frames at the device's 48000 Hz.
constexpr double kHostRate = 44100.0;

// The fake library, except that the first `failing_builds` input streams fail with "busy":
// the fake's own failures hold for every attempt, and the retry with the device's default needs
// a first attempt that fails and a second that works.
class FlakyBackend final : public audio::Backend {
 public:
  // The wrapped fake. Tests reach through it to add devices, set defaults, pump input, raise
  // errors and list streams. Only devices handed out by this class go through the failure counter.
  audio::FakeBackend fake;
  // How many input builds still fail. Each build decrements it, so it drops below zero once used
  // up: 1 fails only the first build, 2 the first two. Loopback streams are input streams too, so
  // they draw on the same count.
  std::atomic<int> failing_builds{0};

  // Lists the fake's devices and wraps each one so its input builds consult failing_builds. A
  // failed listing is returned as it came.
  Result<std::vector<std::unique_ptr<audio::Device>>> devices(Direction direction) override {
    auto listed = fake.devices(direction);
    if (!listed) return listed;
    for (auto& device : *listed) device = std::make_unique<FlakyDevice>(*this, std::move(device));
    return listed;
  }
  // Wraps the fake's default the same way. A missing default stays null, so the no-device cases
  // still reach the code under test.
  std::unique_ptr<audio::Device> default_device(Direction direction) override {
    auto device = fake.default_device(direction);
    if (device == nullptr) return nullptr;
    return std::make_unique<FlakyDevice>(*this, std::move(device));
  }

 private:
  // Passes every call to the fake's device unchanged, except build_input_stream. It keeps a
  // reference to its backend, which must outlive it.
  class FlakyDevice final : public audio::Device {
   public:
    FlakyDevice(FlakyBackend& owner, std::unique_ptr<audio::Device> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    Result<std::string> name() const override { return inner_->name(); }
    Result<std::vector<audio::SupportedConfigRange>> supported_configs(
        Direction direction) const override {
      return inner_->supported_configs(direction);
    }
    Result<audio::DeviceConfig> default_config(Direction direction) const override {
      return inner_->default_config(direction);
    }
    Result<std::unique_ptr<audio::Stream>> build_output_stream(
        const audio::StreamConfig& config, audio::OutputDataCallback data,
        audio::ErrorCallback error) override {
      return inner_->build_output_stream(config, std::move(data), std::move(error));
    }
    Result<std::unique_ptr<audio::Stream>> build_input_stream(const audio::StreamConfig& config,
                                                              SampleFormat format,
                                                              audio::InputDataCallback data,
                                                              audio::ErrorCallback error) override {
      // fetch_sub returns the value before the decrement. With a count of 1, the first call sees 1
      // and fails, the second sees 0 and reaches the fake, and later calls see negative values and
      // pass too. The "busy" text appears in the expected messages as kBusy.
      if (owner_.failing_builds.fetch_sub(1) > 0) return Error{"busy"};
      return inner_->build_input_stream(config, format, std::move(data), std::move(error));
    }

   private:
    FlakyBackend& owner_;
    std::unique_ptr<audio::Device> inner_;
  };
};

// Builds one side of a fake device. A nullopt default makes default-config queries fail with
// kNotSupported, as the mix-format and mic-default cases expect.
audio::FakeDirectionSpec side(std::vector<audio::SupportedConfigRange> configs,
                              std::optional<audio::DeviceConfig> default_config) {
  audio::FakeDirectionSpec spec;
  spec.configs = std::move(configs);
  spec.default_config = default_config;
  return spec;
}

// The default config of most devices here: two channels at 48000 Hz in F32.
const audio::DeviceConfig kStereo48k{2, 48000, std::nullopt, SampleFormat::F32};
// Spans 8000 to 96000 Hz, so the preferred 2 ch at kHostRate fits and a mic opens at 44100 without
// falling back.
const audio::SupportedConfigRange kAnyRate{2, 8000, 96000, std::nullopt, SampleFormat::F32};
// Admits only 48000 Hz, so the preferred 44100 cannot open and the mic goes straight to its
// default.
const audio::SupportedConfigRange kOnly48k{2, 48000, 48000, std::nullopt, SampleFormat::F32};

// Public, so the table's set-up steps can reach it.
class LoopbackCaptureSwitch : public ::testing::Test {
 public:
  // Verbose is a global setting: it is set for each test and cleared in TearDown so it does not
  // carry into other tests.
  void SetUp() override { set_verbose(true); }
  void TearDown() override {
    // The worker is stopped before verbose is cleared, so it is no longer running when the global
    // setting changes.
    setup.worker.reset();
    set_verbose(false);
  }

  // Registers a device and records its name by id for streams(). It does not make the device a
  // default.
  audio::FakeDeviceId add(const std::string& name, std::optional<audio::FakeDirectionSpec> output,
                          std::optional<audio::FakeDirectionSpec> input = std::nullopt) {
    const auto id = backend.fake.add_device({name, false, std::move(output), std::move(input)});
    names[id] = name;
    return id;
  }
  // An output-only device with the any-rate range and a 48 kHz stereo mix, made the default
  // output. Desktop capture follows this default while no output name is set.
  audio::FakeDeviceId add_speakers(const std::string& name = "Speakers") {
    const auto id = add(name, side({kAnyRate}, kStereo48k));
    backend.fake.set_default(Direction::Output, id);
    return id;
  }
  // An input-only "USB Mic", made the default input, which device input opens.
  audio::FakeDeviceId add_mic(audio::FakeDirectionSpec input) {
    const auto id = add("USB Mic", std::nullopt, std::move(input));
    backend.fake.set_default(Direction::Input, id);
    return id;
  }

  // Wires the capture switch to the flaky backend, the output-name cell and a starter that opens
  // loopback through start_loopback_capture. Standard error is captured around setup_capture and
  // discarded, so tests compare only what is printed afterwards. The expected mic lines' "2 ch @
  // 44100 Hz" match the 2 and kHostRate passed here. speaker must be replaced before this call,
  // since setup_capture receives it here.
  void start() {
    auto starter = [this](DesktopCaptureRequest request) {
      return start_loopback_capture(std::move(request), std::chrono::milliseconds(20));
    };
    CaptureServices services{&backend, starter, output_device, CaptureLineOrder::DeviceFirst};
    ::testing::internal::CaptureStderr();
    setup = setup_capture({}, 2, kHostRate, speaker, 512, std::move(services));
    (void)::testing::internal::GetCapturedStderr();
  }

  // Valid only after start() has filled setup.
  CaptureCells& cells() { return *setup.control.cells; }
  void request(CaptureSource source) { request_capture_source(setup.control, source); }
  // output_on and locked read the speaker flags the switch sets. Running desktop capture turns the
  // output off and the lock on, as kDesktopRuns expects.
  bool output_on() { return speaker->output_enabled.load(); }
  bool locked() { return speaker->feedback_lock.load(); }

  // The streams that exist now, as "<device> <in|out> <channels>ch <rate>Hz <format>".
  std::vector<std::string> streams() {
    std::vector<std::string> out;
    for (const auto& s : backend.fake.streams()) {
      out.push_back(names[s.device] + (s.direction == Direction::Input ? " in " : " out ") +
                    std::to_string(s.config.channels) + "ch " +
                    std::to_string(s.config.sample_rate) + "Hz " +
                    std::string(audio::sample_format_name(s.format)));
    }
    return out;
  }

  // Ends the worker, so that everything it was going to print has been printed.
  void end_worker() { setup.worker.reset(); }

  // Declared before setup, so it is destroyed after it.
  FlakyBackend backend;
  std::map<audio::FakeDeviceId, std::string> names;
  // Starts with the output wanted. The parameterized test swaps in new flags when a case starts
  // with the output off.
  std::shared_ptr<SpeakerFlags> speaker = std::make_shared<SpeakerFlags>(true);
  // While the cell is empty no output is named, so desktop capture follows the default output.
  std::shared_ptr<TextCell> output_device = std::make_shared<TextCell>();
  CaptureSetup setup;
};

// One request and where the switch has settled after it.
struct Step {
  // request is what is asked for. requested is what the cell should read afterwards, which falls
  // back to Off when enabling fails.
  CaptureSource request;
  CaptureSource requested;
  CaptureStatus status;
  // The output state before it is masked by the case's output_wanted.
  bool output_on;
  bool locked;
};

struct Case {
  std::string name;
  std::function<void(LoopbackCaptureSwitch&)> arrange;
  std::vector<Step> steps;
  std::vector<std::string> streams;  // after the last step
  // The expected last_error text, or nullopt when no error should be stored.
  std::optional<std::string> detail;
  std::string printed;  // everything on standard error while the steps ran
  // When false, the speaker flags start with the output disabled, as for a user who had it off.
  bool output_wanted = true;
};

// Lets gtest print a case by its name alone instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

constexpr auto kOff = CaptureSource::Off;
constexpr auto kMic = CaptureSource::DeviceInput;
constexpr auto kDesktop = CaptureSource::DesktopOutput;
constexpr auto kIdle = CaptureStatus::Off;
constexpr auto kActive = CaptureStatus::Active;
constexpr auto kError = CaptureStatus::Error;

// Desktop audio running: the output is silent and the feedback lock is on.
const Step kDesktopRuns{kDesktop, kDesktop, kActive, false, true};
// A failed enable: the request falls back to Off, the output stays audible and nothing is locked.
const Step kDesktopFails{kDesktop, kOff, kError, true, false};
// Device input leaves the output audible and unlocked, whether it runs or fails.
const Step kMicRuns{kMic, kMic, kActive, true, false};
const Step kMicFails{kMic, kOff, kError, true, false};

const std::string kNoOutput = "no audio output device is available for desktop capture";
const std::string kNotSupported = "the requested stream type is not supported by the device";
const std::string kBusy = "could not build input stream: busy";

class LoopbackCaptureStates : public LoopbackCaptureSwitch,
                              public ::testing::WithParamInterface<Case> {};

// Each case arranges devices, starts the switch and sends its requests in order, waiting for each
// to settle before the next. It then checks the streams left, the capture flag, everything printed
// and the stored error.
TEST_P(LoopbackCaptureStates, SettlesWithItsCellsOutputAndMessages) {
  const Case& c = GetParam();
  // Replaced before start(), since setup_capture takes the flags there.
  speaker = std::make_shared<SpeakerFlags>(c.output_wanted);
  if (c.arrange) c.arrange(*this);
  start();
  ::testing::internal::CaptureStderr();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    request(step.request);
    // The output can only be on if the case wanted it. With output_wanted false this is false for
    // every step, so a failing desktop request must not turn the output on.
    const bool output = step.output_on && c.output_wanted;
    // Polls until the cells, both flags and, for an idle status, an empty stream list all match.
    // An idle switch whose stream still exists has not settled yet.
    EXPECT_TRUE(eventually([&] {
      return cells().requested.load() == step.requested && cells().status.load() == step.status &&
             output_on() == output && locked() == step.locked &&
             (step.status != kIdle || streams().empty());
    })) << "requested "
        << int(cells().requested.load()) << ", status " << int(cells().status.load()) << ", output "
        << output_on() << ", lock " << locked();
  }
  EXPECT_EQ(streams(), c.streams);
  // capture_active must be true exactly when the last step ended Active.
  EXPECT_EQ(setup.capture_active->load(), c.steps.back().status == kActive);
  // Stops the worker so every line it was going to print is captured before the comparison.
  end_worker();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
  EXPECT_EQ(read_text_cell(cells().last_error), c.detail);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoopbackCaptureStates,
    ::testing::Values(
        Case{"DesktopWithoutOutputDevice",
             [](auto& rig) { rig.add_mic(side({kAnyRate}, kStereo48k)); },
             {kDesktopFails},
             {},
             kNoOutput,
             "capture enable failed: " + kNoOutput + "\n"},
        Case{"DesktopFailureGivesBackAnOutputTheUserHadOff",
             nullptr,
             {{kDesktop, kOff, kError, false, false}},
             {},
             kNoOutput,
             "capture enable failed: " + kNoOutput + "\n",
             false},
        Case{"WantedOutputNameNeverFallsBackToTheDefault",
             [](auto& rig) {
               // No output named "Headphones" exists. With a name set, the default Speakers is not
               // used, so enabling fails with kNoOutput.
               rig.add_speakers();
               set_text_cell(*rig.output_device, std::string("Headphones"));
             },
             {kDesktopFails},
             {},
             kNoOutput,
             "capture enable failed: " + kNoOutput + "\n"},
        Case{"OutputWithoutMixFormat",
             [](auto& rig) {
               // An output with no default config, so its mix format cannot be queried.
               rig.backend.fake.set_default(Direction::Output,
                                            rig.add("Speakers", side({kAnyRate}, std::nullopt)));
             },
             {kDesktopFails},
             {},
             "could not query the output mix format: " + kNotSupported,
             "capture enable failed: could not query the output mix format: " + kNotSupported +
                 "\n"},
        Case{"LoopbackRefused",
             [](auto& rig) {
               auto speakers = side({kAnyRate}, kStereo48k);
               // The fake fails every build on this device with this text, which reaches the
               // messages under two prefixes.
               speakers.build_error = "AUDCLNT_E_WRONG_ENDPOINT_TYPE";
               rig.backend.fake.set_default(Direction::Output, rig.add("Speakers", speakers));
             },
             {kDesktopFails},
             {},
             "could not start WASAPI loopback capture: could not build input stream: "
             "AUDCLNT_E_WRONG_ENDPOINT_TYPE",
             "capture enable failed: could not start WASAPI loopback capture: could not build "
             "input stream: AUDCLNT_E_WRONG_ENDPOINT_TYPE\n"},
        Case{"DesktopRecordsTheDefaultOutputInItsMixFormat",
             [](auto& rig) { rig.add_speakers(); },
             {kDesktopRuns},
             {"Speakers in 2ch 48000Hz F32"},
             std::nullopt,
             "Capture: Speakers via DesktopOutput\n"},
        Case{"DesktopRecordsTheOutputTheHostPlaysOn",
             [](auto& rig) {
               rig.add_speakers();
               // A second output with a mono 44100 Hz I16 mix; the loopback stream opens in that
               // format.
               rig.add("Headphones", side({kAnyRate}, audio::DeviceConfig{1, 44100, std::nullopt,
                                                                          SampleFormat::I16}));
               // "headph" differs from "Headphones" in case and length yet selects it, so the name
               // is not matched exactly.
               set_text_cell(*rig.output_device, std::string("headph"));
             },
             {kDesktopRuns},
             {"Headphones in 1ch 44100Hz I16"},
             std::nullopt,
             "Capture: Headphones via DesktopOutput\n"},
        Case{"DesktopOnAnUnnamedDevice",
             [](auto& rig) {
               // A device with an empty name, added straight on the fake. The printed line then
               // says "system default" instead of a name.
               rig.backend.fake.add_device(
                   audio::FakeDeviceSpec{"", true, side({kAnyRate}, kStereo48k), std::nullopt});
               // Relies on the fake giving this first device id 0; streams() prints it as
               // "Unnamed".
               rig.names[0] = "Unnamed";
               rig.backend.fake.set_default(Direction::Output, 0);
             },
             {kDesktopRuns},
             {"Unnamed in 2ch 48000Hz F32"},
             std::nullopt,
             "Capture: system default via DesktopOutput\n"},
        Case{"OffAfterDesktopBringsTheOutputBack",
             [](auto& rig) { rig.add_speakers(); },
             {kDesktopRuns, {kOff, kOff, kIdle, true, false}},
             {},
             std::nullopt,
             "Capture: Speakers via DesktopOutput\n"},
        Case{"DesktopStraightToAFailingMicLeavesTheOutputAudible",
             [](auto& rig) { rig.add_speakers(); },
             {kDesktopRuns, kMicFails},
             {},
             "no input device available",
             "Capture: Speakers via DesktopOutput\ncapture enable failed: no input device "
             "available\n"},
        Case{"MicWithThePreferredFormatOpensQuietly",
             [](auto& rig) { rig.add_mic(side({kAnyRate}, kStereo48k)); },
             {kMicRuns},
             {"USB Mic in 2ch 44100Hz F32"},
             std::nullopt,
             "Capture: USB Mic via DeviceInput\n"},
        Case{"MicWithoutThePreferredFormatUsesItsDefault",
             [](auto& rig) { rig.add_mic(side({kOnly48k}, kStereo48k)); },
             {kMicRuns},
             {"USB Mic in 2ch 48000Hz F32"},
             std::nullopt,
             "mic: device can't open 2 ch @ 44100 Hz; using its default 2 ch @ 48000 Hz (F32)\n"
             "Capture: USB Mic via DeviceInput\n"},
        Case{"MicRetriesOnceWithItsDefault",
             [](auto& rig) {
               // One failed build: the preferred 44100 Hz build fails with busy, and the retry at
               // the 48000 Hz default succeeds.
               rig.add_mic(side({kAnyRate}, kStereo48k));
               rig.backend.failing_builds = 1;
             },
             {kMicRuns},
             {"USB Mic in 2ch 48000Hz F32"},
             std::nullopt,
             "mic: preferred 2 ch @ 44100 Hz failed (" + kBusy +
                 "); retrying native default 2 ch @ 48000 Hz (F32)\n"
                 "Capture: USB Mic via DeviceInput\n"},
        Case{"MicWhoseDefaultWasTheFailedOneIsNotRetried",
             [](auto& rig) {
               // With kOnly48k the default is tried first. When it fails there is no different
               // config to retry, so the enable fails after one build.
               rig.add_mic(side({kOnly48k}, kStereo48k));
               rig.backend.failing_builds = 1;
             },
             {kMicFails},
             {},
             kBusy,
             "mic: device can't open 2 ch @ 44100 Hz; using its default 2 ch @ 48000 Hz (F32)\n"
             "capture enable failed: " +
                 kBusy + "\n"},
        Case{"MicFailingTwice",
             [](auto& rig) {
               // The preferred build and the default build both fail, and the error names both
               // reasons.
               rig.add_mic(side({kAnyRate}, kStereo48k));
               rig.backend.failing_builds = 2;
             },
             {kMicFails},
             {},
             "preferred input config failed (" + kBusy + "); native default also failed (" + kBusy +
                 ")",
             "mic: preferred 2 ch @ 44100 Hz failed (" + kBusy +
                 "); retrying native default 2 ch @ 48000 Hz (F32)\ncapture enable failed: "
                 "preferred input config failed (" +
                 kBusy + "); native default also failed (" + kBusy + ")\n"},
        Case{"MicFailingWithoutADefault",
             [](auto& rig) {
               // The preferred build fails and the default cannot be queried, so no retry happens.
               rig.add_mic(side({kAnyRate}, std::nullopt));
               rig.backend.failing_builds = 1;
             },
             {kMicFails},
             {},
             "preferred input config failed (" + kBusy +
                 "); could not query the device default: " + kNotSupported,
             "capture enable failed: preferred input config failed (" + kBusy +
                 "); could not query the device default: " + kNotSupported + "\n"},
        Case{"MicWithNeitherAFittingRangeNorADefault",
             [](auto& rig) { rig.add_mic(side({kOnly48k}, std::nullopt)); },
             {kMicFails},
             {},
             "could not resolve an input configuration: " + kNotSupported,
             "capture enable failed: could not resolve an input configuration: " + kNotSupported +
                 "\n"},
        Case{"OffTwiceIsHarmless",
             [](auto& rig) { rig.add_speakers(); },
             {{kOff, kOff, kIdle, true, false}, {kOff, kOff, kIdle, true, false}},
             {},
             std::nullopt,
             ""}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST_F(LoopbackCaptureSwitch, LoopbackFramesReachTheRingAtTheHostRate) {
  const auto speakers = add_speakers();
  start();
  request(kDesktop);
  // Waits until the loopback stream is open, so pumped samples have somewhere to go.
  ASSERT_TRUE(eventually([&] { return cells().status.load() == kActive; }));
  // A tenth of a second at the device's 48000 Hz becomes a tenth of a second at the host's
  // 44100 Hz, the left and right channels kept apart.
  std::vector<float> samples;
  for (int i = 0; i < 4800; ++i) samples.insert(samples.end(), {0.25f, -0.5f});
  // Feeds the samples to the loopback stream opened on the Speakers output.
  ASSERT_TRUE(
      backend.fake.pump_input(speakers, {samples.data(), samples.size(), SampleFormat::F32}));
  std::size_t frames = 0;
  while (auto frame = setup.ring->try_pop()) {
    ++frames;
    // A constant signal keeps its exact value through the rate change, so every popped frame must
    // hold the same pair.
    EXPECT_EQ((*frame)[0], 0.25f);
    EXPECT_EQ((*frame)[1], -0.5f);
  }
  // One frame of tolerance for rounding at the edges of the conversion.
  EXPECT_NEAR(static_cast<double>(frames), 4410.0, 1.0);
}

TEST_F(LoopbackCaptureSwitch, ALostEndpointIsReopenedWhileTheOutputStaysSilent) {
  const auto speakers = add_speakers();
  start();
  request(kDesktop);
  ASSERT_TRUE(eventually([&] { return cells().status.load() == kActive; }));
  ::testing::internal::CaptureStderr();
  // The endpoint goes away: the stream's report reaches the worker, which cannot reopen it yet.
  backend.fake.remove_device(speakers);
  ASSERT_TRUE(backend.fake.raise_error(speakers, Direction::Input, "device invalidated"));
  // The stream is gone, and the switch reports Starting while it waits to reopen.
  ASSERT_TRUE(eventually(
      [&] { return cells().status.load() == CaptureStatus::Starting && streams().empty(); }));
  // While it retries, the request stays Desktop and the output stays silent and locked.
  EXPECT_EQ(cells().requested.load(), kDesktop);
  EXPECT_FALSE(output_on());
  EXPECT_TRUE(locked());
  // It comes back, on another device that is now the default; the next try opens it.
  add_speakers("Speakers (USB)");
  ASSERT_TRUE(eventually([&] { return cells().status.load() == kActive; }));
  // The reopened stream is on the new default, in that device's 48 kHz mix format.
  EXPECT_EQ(streams(), std::vector<std::string>{"Speakers (USB) in 2ch 48000Hz F32"});
  EXPECT_FALSE(output_on());
  end_worker();
  // Printed in order: the stop with its cause and retry period, the recovery, then the new device
  // line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "capture stopped: audio capture device error: device invalidated; reopening it every "
            "second\ncapture running again: Desktop Audio\nCapture: Speakers (USB) via "
            "DesktopOutput\n");
}

TEST_F(LoopbackCaptureSwitch, FollowsTheDefaultOutputOnlyWhenNoneIsNamed) {
  add_speakers();
  const auto headphones = add("Headphones", side({kAnyRate}, kStereo48k));
  start();
  request(kDesktop);
  ASSERT_TRUE(eventually([&] { return cells().status.load() == kActive; }));
  // With no output named, moving the default moves capture to Headphones without a new request.
  backend.fake.set_default(Direction::Output, headphones);
  EXPECT_TRUE(eventually(
      [&] { return streams() == std::vector<std::string>{"Headphones in 2ch 48000Hz F32"}; }));
  EXPECT_TRUE(eventually([&] { return cells().status.load() == kActive; }));
  // The lock holds across the move.
  EXPECT_TRUE(locked());

  // Once the host plays on a device of the user's choosing, capture stays on it.
  set_text_cell(*output_device, std::string("Headphones"));
  // Requested again so the switch picks up the name now in the cell.
  request(kDesktop);
  ASSERT_TRUE(eventually([&] {
    return cells().status.load() == kActive &&
           streams() == std::vector<std::string>{"Headphones in 2ch 48000Hz F32"};
  }));
  // Id 0 is the Speakers device added first.
  backend.fake.set_default(Direction::Output, 0);
  // A fixed wait, because the check is that nothing happens: the stream must still be on
  // Headphones.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(streams(), std::vector<std::string>{"Headphones in 2ch 48000Hz F32"});
}

TEST(LoopbackCaptureFormats, TheMicLineNamesEverySampleFormatShort) {
  const std::map<SampleFormat, std::string> expected = {
      {SampleFormat::I8, "I8"},   {SampleFormat::I16, "I16"}, {SampleFormat::I24, "I24"},
      {SampleFormat::I32, "I32"}, {SampleFormat::I64, "I64"}, {SampleFormat::U8, "U8"},
      {SampleFormat::U16, "U16"}, {SampleFormat::U24, "U24"}, {SampleFormat::U32, "U32"},
      {SampleFormat::U64, "U64"}, {SampleFormat::F32, "F32"}, {SampleFormat::F64, "F64"}};
  // For each format, a fresh fake with a mic that has no ranges and a 48 kHz default in that
  // format. The preferred config then cannot open, and the fallback line must name the format.
  for (const SampleFormat format : audio::kAllSampleFormats) {
    audio::FakeBackend backend;
    backend.set_default(
        Direction::Input,
        backend.add_device({"Mic", false, std::nullopt,
                            side({}, audio::DeviceConfig{2, 48000, std::nullopt, format})}));
    std::vector<std::string> lines;
    // Calls the input opener directly and collects its lines through the callback instead of
    // standard error.
    auto opened = open_device_input(backend, std::nullopt, 2, kHostRate,
                                    std::make_shared<CaptureRing>(kHostRate),
                                    [&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(lines, std::vector<std::string>{"mic: device can't open 2 ch @ 44100 Hz; using its "
                                              "default 2 ch @ 48000 Hz (" +
                                              expected.at(format) + ")"});
  }
}

}  // namespace
}  // namespace kovra::standalone
