// ctest-labels: unit tsan
// The capture worker: sources open and close in request order, the output is held silent while
// desktop audio is captured and given back however that capture ends, reports of replaced
// captures are dropped, and device input picks and falls back between configurations.
#include "kovra-standalone/src/capture/capture_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kovra-standalone/src/audio/recording_fault.hpp"
#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/capture/capture.hpp"
#include "kovra-standalone/src/capture/capture_device.hpp"
#include "platform/audio/fake_backend.hpp"
#include "tests/support/eventually.hpp"

namespace kovra::standalone {
namespace {

using audio::SampleFormat;
using test::eventually;

// Desktop capture without a sound server: records what it was asked and what the output flags
// read when it was asked; fails with `failure` when that is set.
struct FakeDesktop {
  // One record is kept for each call of the starter, including calls that then fail.
  struct Opened {
    std::uint64_t generation = 0;
    std::size_t channels = 0;
    bool output_locked = false;  // feedback lock set and output disabled at the time
    // This is the flag handed to the DesktopCapture. Tests read it to see whether the worker
    // stopped that capture.
    std::shared_ptr<std::atomic<bool>> stop;
    // The sender lets a test post reports as that capture's reader would, carrying its generation.
    CaptureRequestSender requests;
  };

  std::shared_ptr<SpeakerFlags> speaker;
  std::mutex mutex;
  std::vector<Opened> opened;
  // When set, each start is recorded and then fails with this message.
  std::optional<std::string> failure;

  // The starter runs on the worker thread. On success it pushes one 0.5 frame into the ring and
  // names the source "sink.monitor".
  DesktopStarter starter() {
    return [this](DesktopCaptureRequest request) -> Result<DesktopCaptureStarted> {
      // The lock is needed because the test thread reads opened and changes failure while the
      // worker calls this.
      const std::lock_guard lock(mutex);
      auto stop = std::make_shared<std::atomic<bool>>(false);
      opened.push_back({request.generation, request.output_channels,
                        speaker->feedback_lock.load() && !speaker->output_enabled.load(), stop,
                        request.requests});
      if (failure) return Error{*failure};
      request.ring->push(CaptureFrame{0.5f});
      return DesktopCaptureStarted{DesktopCapture(stop), "sink.monitor"};
    };
  }
  // A copy is returned under the lock so the test can inspect it while the worker keeps appending.
  std::vector<Opened> snapshot() {
    const std::lock_guard lock(mutex);
    return opened;
  }
};

class CaptureWorkerTest : public ::testing::Test {
 protected:
  // This ends the worker while the fixture's members are still alive; the starter lambda points at
  // desktop.
  void TearDown() override { setup.worker.reset(); }

  // A stereo 48 kHz microphone that takes F32 and I16, set as the default input.
  audio::FakeDeviceId add_mic(std::string name = "USB Mic") {
    audio::FakeDirectionSpec input;
    // I16 is listed before F32, yet the stream opens as F32.
    input.configs = {{2, 8000, 96000, std::nullopt, SampleFormat::I16},
                     {2, 8000, 96000, std::nullopt, SampleFormat::F32}};
    input.default_config = audio::DeviceConfig{2, 48000, std::nullopt, SampleFormat::F32};
    const auto id = backend.add_device({std::move(name), false, std::nullopt, input});
    backend.set_default(audio::Direction::Input, id);
    return id;
  }

  // stalled_after is the time without delivered input after which the worker opens a fresh stream;
  // see the 300 ms test below.
  void start(HostSettings options = {},
             std::chrono::milliseconds stalled_after = std::chrono::milliseconds(1000)) {
    // The speaker must be set before any start, because the starter reads its flags on every call.
    desktop.speaker = speaker;
    ::testing::internal::CaptureStderr();
    setup = setup_capture(options, 2, 48000.0, speaker, 512,
                          CaptureServices{&backend, desktop.starter(), nullptr,
                                          CaptureLineOrder::SourceFirst, stalled_after});
    startup_stderr = ::testing::internal::GetCapturedStderr();
  }

  // cells() dereferences setup.control.cells, so it is valid only after start() or setup_capture
  // has run.
  CaptureCells& cells() { return *setup.control.cells; }
  void request(CaptureSource source) { request_capture_source(setup.control, source); }
  // Both cells must match within the same poll, so a status left over from an earlier request does
  // not count.
  bool reaches(CaptureSource requested, CaptureStatus status) {
    return eventually(
        [&] { return cells().requested.load() == requested && cells().status.load() == status; });
  }
  // Every request sent before this one has been served once it returns true: the worker serves
  // in order, and a device selection shows in the device-name cell. The selection is undone
  // afterwards; it must not be used while device input runs (it would reopen the device).
  bool settled() {
    // Each call uses a fresh marker, so a marker from an earlier settle cannot satisfy this one.
    static int round = 0;
    const std::optional<std::string> stored = read_text_cell(cells().device_name);
    const std::string marker = "settle-" + std::to_string(++round);
    setup.control.requests.send(CaptureSelectDevice{marker});
    if (!eventually([&] { return read_text_cell(cells().device_name) == marker; })) return false;
    setup.control.requests.send(CaptureSelectDevice{stored});
    return eventually([&] { return read_text_cell(cells().device_name) == stored; });
  }
  std::optional<std::string> last_error() { return read_text_cell(cells().last_error); }
  bool output_on() { return speaker->output_enabled.load(); }
  bool locked() { return speaker->feedback_lock.load(); }

  audio::FakeBackend backend;
  std::shared_ptr<SpeakerFlags> speaker = std::make_shared<SpeakerFlags>(true);
  FakeDesktop desktop;
  CaptureSetup setup;
  std::string startup_stderr;
};

// With no input device the worker notes it once at start-up and stays Off. The ring capacity is
// fixed at setup.
TEST_F(CaptureWorkerTest, StartUpWithoutInputDeviceNotesItAndStaysOff) {
  start();
  EXPECT_EQ(startup_stderr, "Note: no input device found - input-enable will be a no-op.\n");
  EXPECT_FALSE(setup.input_available);
  EXPECT_EQ(cells().requested.load(), CaptureSource::Off);
  EXPECT_EQ(cells().status.load(), CaptureStatus::Off);
  EXPECT_EQ(setup.ring->capacity(), 96000u);
}

// The speaker starts disabled here. A device input failure leaves both flags as given and falls
// back to requesting Off.
TEST_F(CaptureWorkerTest, DeviceInputWithoutDeviceFailsAndLeavesTheOutputAlone) {
  speaker = std::make_shared<SpeakerFlags>(false);
  start();
  ::testing::internal::CaptureStderr();
  request(CaptureSource::DeviceInput);
  ASSERT_TRUE(reaches(CaptureSource::Off, CaptureStatus::Error));
  // Settling makes sure the failure line has been written before stderr is read.
  ASSERT_TRUE(settled());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "capture enable failed: no input device available\n");
  EXPECT_EQ(last_error(), "no input device available");
  EXPECT_FALSE(output_on());
  EXPECT_FALSE(locked());
}

// input_enabled starts device input at start-up, without a request.
TEST_F(CaptureWorkerTest, InputEnabledStartsDeviceInputThatFeedsTheRing) {
  const auto mic = add_mic();
  HostSettings options;
  options.input_enabled = true;
  start(options);
  EXPECT_TRUE(setup.input_available);
  ASSERT_TRUE(reaches(CaptureSource::DeviceInput, CaptureStatus::Active));
  EXPECT_TRUE(setup.capture_active->load());
  EXPECT_EQ(read_text_cell(cells().device_name), "USB Mic");
  const auto streams = backend.streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].format, SampleFormat::F32);
  EXPECT_EQ(streams[0].config.sample_rate, 48000u);

  const std::vector<float> samples{0.25f, -0.25f};
  // One interleaved stereo frame becomes one ring frame, with slots 0 and 1 holding left and
  // right.
  ASSERT_TRUE(backend.pump_input(mic, {samples.data(), samples.size(), SampleFormat::F32}));
  auto frame = setup.ring->try_pop();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)[0], 0.25f);
  EXPECT_EQ((*frame)[1], -0.25f);

  // Off closes the backend stream and clears capture_active.
  request(CaptureSource::Off);
  ASSERT_TRUE(
      eventually([&] { return backend.streams().empty() && !setup.capture_active->load(); }));
}

// A named input that matches no device is an error; the default "USB Mic" is not used in its
// place.
TEST_F(CaptureWorkerTest, AnInputNameThatMatchesNothingNeverFallsBackToTheDefault) {
  add_mic("USB Mic");
  HostSettings options;
  options.input = "studio interface";
  options.capture_source = CaptureSource::DeviceInput;
  start(options);
  // The worker may already have said why the capture failed: that line is its own.
  EXPECT_EQ(startup_stderr.substr(0, startup_stderr.find('\n') + 1),
            "Note: no input device found - input-enable will be a no-op.\n");
  EXPECT_FALSE(setup.input_available);
  ASSERT_TRUE(reaches(CaptureSource::Off, CaptureStatus::Error));
  EXPECT_EQ(last_error(), "no input device matching 'studio interface'");
  EXPECT_TRUE(backend.streams().empty());
  EXPECT_FALSE(setup.capture_active->load());
}

TEST_F(CaptureWorkerTest, AFailureIsReadableOnceItsStatusIsError) {
  // The open fails while the test holds the last-error cell, so the worker cannot store the
  // message yet: the status must not read Error before it has.
  std::mutex gate;
  // opening is set once the worker is inside the blocked starter.
  std::atomic<bool> opening{false};
  // The test holds the gate, so the starter waits until the test releases it.
  std::unique_lock hold(gate);
  desktop.speaker = speaker;
  ::testing::internal::CaptureStderr();
  setup = setup_capture(
      {}, 2, 48000.0, speaker, 512,
      CaptureServices{&backend,
                      [&](DesktopCaptureRequest) {
                        opening.store(true);
                        const std::lock_guard wait(gate);
                        return Result<DesktopCaptureStarted>(Error{"server went away"});
                      },
                      nullptr, CaptureLineOrder::SourceFirst});
  request(CaptureSource::DesktopOutput);
  ASSERT_TRUE(eventually([&] { return opening.load(); }));
  {
    // The error cell is taken before the starter is released, so the worker fails but cannot store
    // its message yet.
    TextCell::Guard error_cell = cells().last_error.lock();
    hold.unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // For 200 ms the status must stay short of Error while the message is held back.
    while (std::chrono::steady_clock::now() < until) {
      ASSERT_NE(cells().status.load(), CaptureStatus::Error) << "Error before its message";
      std::this_thread::yield();
    }
  }
  // Once the cell is released the worker stores the message and only then reports Error.
  ASSERT_TRUE(eventually([&] { return cells().status.load() == CaptureStatus::Error; }));
  EXPECT_EQ(last_error(), "server went away");
  (void)::testing::internal::GetCapturedStderr();
}

// The output is disabled and locked before the starter runs. Off sets the capture's stop flag and
// gives the output back.
TEST_F(CaptureWorkerTest, DesktopCaptureHoldsTheOutputSilentUntilItEnds) {
  start();
  request(CaptureSource::DesktopOutput);
  ASSERT_TRUE(reaches(CaptureSource::DesktopOutput, CaptureStatus::Active));
  EXPECT_FALSE(output_on());
  EXPECT_TRUE(locked());
  auto opened = desktop.snapshot();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].output_locked) << "the output is silent before desktop capture opens";
  EXPECT_EQ(opened[0].channels, 2u);

  request(CaptureSource::Off);
  ASSERT_TRUE(settled());
  EXPECT_EQ(cells().status.load(), CaptureStatus::Off);
  EXPECT_TRUE(output_on());
  EXPECT_FALSE(locked());
  EXPECT_TRUE(opened[0].stop->load());
}

// Four ways desktop capture can end: a failed open, a switch to device input, a stop report from
// the output side, and destruction of the worker. Each must re-enable the output and clear the
// lock.
TEST_F(CaptureWorkerTest, EveryEndOfDesktopCaptureGivesTheOutputBack) {
  add_mic();
  start();
  // A failed open.
  desktop.failure = "PulseAudio has no default sink";
  ::testing::internal::CaptureStderr();
  request(CaptureSource::DesktopOutput);
  ASSERT_TRUE(reaches(CaptureSource::Off, CaptureStatus::Error));
  ASSERT_TRUE(settled());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "capture enable failed: PulseAudio has no default sink\n");
  EXPECT_TRUE(output_on());
  EXPECT_FALSE(locked());
  desktop.failure.reset();

  // A switch to device input.
  request(CaptureSource::DesktopOutput);
  ASSERT_TRUE(reaches(CaptureSource::DesktopOutput, CaptureStatus::Active));
  EXPECT_FALSE(output_on());
  request(CaptureSource::DeviceInput);
  ASSERT_TRUE(reaches(CaptureSource::DeviceInput, CaptureStatus::Active));
  EXPECT_TRUE(output_on());
  EXPECT_FALSE(locked());

  // The output device could not be opened.
  request(CaptureSource::DesktopOutput);
  ASSERT_TRUE(reaches(CaptureSource::DesktopOutput, CaptureStatus::Active));
  ::testing::internal::CaptureStderr();
  // This report comes from the output side. The worker logs it and falls back to Off with status
  // Error.
  setup.control.requests.send(CaptureDesktopStopped{
      "Desktop Audio stopped because the output device could not be opened: gone"});
  ASSERT_TRUE(reaches(CaptureSource::Off, CaptureStatus::Error));
  ASSERT_TRUE(settled());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "capture stopped: Desktop Audio stopped because the output device could not be "
            "opened: gone\n");
  EXPECT_TRUE(output_on());

  // The worker's end.
  request(CaptureSource::DesktopOutput);
  ASSERT_TRUE(reaches(CaptureSource::DesktopOutput, CaptureStatus::Active));
  EXPECT_FALSE(output_on());
  const auto last_stop = desktop.snapshot().back().stop;
  // Destroying the worker stops the running capture and restores the output.
  setup.worker.reset();
  EXPECT_TRUE(output_on());
  EXPECT_FALSE(locked());
  EXPECT_TRUE(last_stop->load());
}

// What the editor's header reads after a failed Ctrl+D or Ctrl+I (the host's status record):
// what failed, in a few words, then the opener's whole error.
TEST_F(CaptureWorkerTest, AFailedSwitchIsToldByWhatFailed) {
  start();
  const std::string refused =
      "could not start WASAPI loopback capture: 'Speakers' refused the stream: the device does "
      "not work in this direction (here, no recording of what it plays)";
  desktop.failure = refused;
  ::testing::internal::CaptureStderr();
  request(CaptureSource::DesktopOutput);
  ASSERT_TRUE(reaches(CaptureSource::Off, CaptureStatus::Error));
  RecordingFault fault = recording_fault(nullptr, &cells());
  EXPECT_EQ(fault.headline, "desktop capture failed: the output device cannot be recorded");
  EXPECT_EQ(fault.detail, refused);
  // No microphone was added, so device input fails.
  request(CaptureSource::DeviceInput);  // there is no input device
  ASSERT_TRUE(reaches(CaptureSource::Off, CaptureStatus::Error));
  fault = recording_fault(nullptr, &cells());
  EXPECT_EQ(fault.headline, "audio input failed: no input device available");
  EXPECT_EQ(fault.detail, "") << "the headline says it all";
  ASSERT_TRUE(settled());
  (void)::testing::internal::GetCapturedStderr();
}

// A failure report carrying the running generation stops that capture. The source stays requested,
// the status goes to Starting, and opens are retried every second while the output stays locked. A
// successful reopen clears the error and logs one line each way.
TEST_F(CaptureWorkerTest, DesktopCaptureThatStopsByItselfIsReopenedEverySecond) {
  start();
  request(CaptureSource::DesktopOutput);
  ASSERT_TRUE(reaches(CaptureSource::DesktopOutput, CaptureStatus::Active));
  auto first = desktop.snapshot().back();
  // desktop.failure is read by the starter on the worker thread, so it is changed under the same
  // mutex.
  auto fail_opens = [&](std::optional<std::string> failure) {
    const std::lock_guard lock(desktop.mutex);
    desktop.failure = std::move(failure);
  };

  // The sound server goes away: the reader reports, and reopening fails for a while.
  fail_opens("Connection refused");
  ::testing::internal::CaptureStderr();
  first.requests.send(CaptureFailed{CaptureSource::DesktopOutput, first.generation,
                                    "PulseAudio desktop capture failed: Connection terminated"});
  // Three records means the first open plus at least two failed reopens.
  ASSERT_TRUE(eventually([&] { return desktop.snapshot().size() >= 3; })) << "tried again";
  EXPECT_TRUE(first.stop->load());
  EXPECT_EQ(cells().requested.load(), CaptureSource::DesktopOutput) << "still wanted";
  EXPECT_EQ(cells().status.load(), CaptureStatus::Starting);
  EXPECT_EQ(last_error(), "Connection refused");
  EXPECT_FALSE(setup.capture_active->load());
  EXPECT_FALSE(output_on()) << "the output stays locked while desktop audio is wanted";
  EXPECT_TRUE(locked());

  // The server is back.
  fail_opens(std::nullopt);
  ASSERT_TRUE(reaches(CaptureSource::DesktopOutput, CaptureStatus::Active));
  EXPECT_TRUE(setup.capture_active->load());
  EXPECT_EQ(last_error(), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "capture stopped: PulseAudio desktop capture failed: Connection terminated; reopening "
            "it every second\n"
            "capture running again: Desktop Audio\n");

  // Switching away while it is being retried ends the retries and gives the output back.
  auto running = desktop.snapshot().back();
  fail_opens("Connection refused");
  ::testing::internal::CaptureStderr();
  running.requests.send(
      CaptureFailed{CaptureSource::DesktopOutput, running.generation, "Connection terminated"});
  // The error cell was cleared when the capture went Active, so a value here means a retry has
  // failed again.
  ASSERT_TRUE(
      eventually([&] { return desktop.snapshot().size() > 0 && last_error().has_value(); }));
  request(CaptureSource::Off);
  ASSERT_TRUE(reaches(CaptureSource::Off, CaptureStatus::Off));
  ASSERT_TRUE(settled());
  const std::size_t tries = desktop.snapshot().size();
  // 1.5 s is longer than the one-second retry interval: no attempt may follow the switch to Off.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(desktop.snapshot().size(), tries);
  EXPECT_TRUE(output_on());
  EXPECT_FALSE(locked());
  (void)::testing::internal::GetCapturedStderr();
}

// A device input whose stream fails (the sound server behind ALSA's default device went away)
// is reopened every second, as desktop capture is, and says so once each way.
TEST_F(CaptureWorkerTest, DeviceInputThatStopsByItselfIsReopenedEverySecond) {
  // The stream error comes from raise_error. The replaced device spec makes every reopen fail to
  // build until the healthy spec is restored.
  const auto mic = add_mic();
  start();
  request(CaptureSource::DeviceInput);
  ASSERT_TRUE(reaches(CaptureSource::DeviceInput, CaptureStatus::Active));
  audio::FakeDeviceSpec broken{"USB Mic", false, std::nullopt, std::nullopt};
  {
    audio::FakeDirectionSpec input;
    input.configs = {{2, 8000, 96000, std::nullopt, SampleFormat::F32}};
    input.default_config = audio::DeviceConfig{2, 48000, std::nullopt, SampleFormat::F32};
    input.build_error = "Connection refused";
    broken.input = input;
  }
  // healthy is the same spec with the build error removed.
  audio::FakeDeviceSpec healthy = broken;
  healthy.input->build_error.reset();

  backend.replace_device(mic, broken);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(backend.raise_error(mic, audio::Direction::Input, "Input/output error"));
  // The status first says the stream failed, then (after the first reopen) why it cannot open.
  ASSERT_TRUE(eventually([&] {
    const auto error = last_error();
    return error && error->find("Connection refused") != std::string::npos &&
           backend.streams().empty();
  })) << last_error().value_or("no error said");
  EXPECT_EQ(cells().requested.load(), CaptureSource::DeviceInput) << "still wanted";
  EXPECT_EQ(cells().status.load(), CaptureStatus::Starting);
  EXPECT_FALSE(setup.capture_active->load());
  // The output stays enabled throughout, because only desktop capture disables it.
  EXPECT_TRUE(output_on()) << "device input never holds the output";

  // The server is back: the next try opens the device again.
  backend.replace_device(mic, healthy);
  ASSERT_TRUE(eventually([&] { return cells().status.load() == CaptureStatus::Active; }));
  EXPECT_TRUE(setup.capture_active->load());
  EXPECT_EQ(last_error(), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "capture stopped: audio capture device error: Input/output error; reopening it every "
            "second\n"
            "capture running again: Device Input\n");
  const std::vector<float> samples{0.25f, -0.25f};
  ASSERT_TRUE(backend.pump_input(mic, {samples.data(), samples.size(), SampleFormat::F32}));
  // The reopened stream is the one fed by pump_input, so the ring receives the frame.
  EXPECT_TRUE(setup.ring->try_pop().has_value()) << "the reopened stream feeds the ring";
}

// A stream can get stuck inside the sound library (PulseAudio's plug-in deadlocks when its
// server dies while audio flows): it then delivers nothing, not even silence, and never fails.
// The worker notices and opens a fresh stream; one that keeps delivering is left alone.
TEST_F(CaptureWorkerTest, DeviceInputThatStopsDeliveringIsReopenedOnAFreshStream) {
  using namespace std::chrono_literals;
  const auto mic = add_mic();
  start({}, 300ms);
  request(CaptureSource::DeviceInput);
  ASSERT_TRUE(reaches(CaptureSource::DeviceInput, CaptureStatus::Active));
  const std::vector<float> samples{0.25f, -0.25f};
  const auto deliver = [&] {
    return backend.pump_input(mic, {samples.data(), samples.size(), SampleFormat::F32});
  };
  ::testing::internal::CaptureStderr();
  // Twelve deliveries 100 ms apart span 1.2 s, four times the 300 ms limit. No single gap reaches
  // the limit, so only one stream is built.
  for (int i = 0; i < 12; ++i) {  // steady delivery: well past the limit, one stream
    ASSERT_TRUE(deliver());
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(backend.streams_built(), 1u);

  // Nothing more arrives: a fresh stream replaces the stuck one.
  ASSERT_TRUE(eventually([&] { return backend.streams_built() >= 2; }));
  ASSERT_TRUE(eventually([&] { return cells().status.load() == CaptureStatus::Active; }));
  EXPECT_EQ(backend.streams().size(), 1u);
  EXPECT_TRUE(deliver());
  request(CaptureSource::Off);
  ASSERT_TRUE(reaches(CaptureSource::Off, CaptureStatus::Off));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // 13 is the length of "Device Input\n", so only the first two lines are compared.
  EXPECT_EQ(err.substr(0, err.find("Device Input\n") + 13),
            "capture stopped: device input delivered no audio for 300 ms; reopening it every "
            "second\ncapture running again: Device Input\n");
}

// Captured audio that could not be kept (a full ring pushing out what the output callback did
// not take in time, or a device that overran) is counted and said with -v.
TEST_F(CaptureWorkerTest, LostCapturedAudioIsCountedAndSaid) {
  const auto mic = add_mic();
  start();
  request(CaptureSource::DeviceInput);
  ASSERT_TRUE(reaches(CaptureSource::DeviceInput, CaptureStatus::Active));
  set_verbose(true);
  ::testing::internal::CaptureStderr();
  // The ring is filled to capacity and then pushed 480 more frames, each push displacing the
  // oldest frame. The pumped frame displaces one more, so 481 are dropped.
  for (std::size_t k = 0; k < setup.ring->capacity() + 480; ++k) setup.ring->push(CaptureFrame{});
  const std::vector<float> samples{0.25f, -0.25f};
  // The extra true flag on this delivery makes the count of source overruns 1, as checked below.
  ASSERT_TRUE(backend.pump_input(mic, {samples.data(), samples.size(), SampleFormat::F32, true}));
  const std::string expected =
      "1 overrun of the capture source, 11 ms dropped while the audio output fell behind";
  EXPECT_TRUE(eventually([&] { return read_text_cell(cells().losses) == expected; }))
      << read_text_cell(cells().losses).value_or("none");
  EXPECT_EQ(cells().frames_dropped.load(), 481u);
  EXPECT_EQ(cells().overruns.load(), 1u);
  request(CaptureSource::Off);
  ASSERT_TRUE(reaches(CaptureSource::Off, CaptureStatus::Off));
  set_verbose(false);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("capture lost audio: " + expected + "\n"),
            std::string::npos);
}

// Requesting the running source again opens a new capture with a higher generation, stops the old
// one and empties the ring.
TEST_F(CaptureWorkerTest, ReopeningDesktopStartsANewGenerationWithAnEmptyRing) {
  start();
  request(CaptureSource::DesktopOutput);
  ASSERT_TRUE(reaches(CaptureSource::DesktopOutput, CaptureStatus::Active));
  setup.ring->push(CaptureFrame{9.0f});
  request(CaptureSource::DesktopOutput);
  ASSERT_TRUE(eventually([&] { return desktop.snapshot().size() == 2; }));
  ASSERT_TRUE(settled());
  const auto opened = desktop.snapshot();
  EXPECT_TRUE(opened[0].stop->load());
  EXPECT_FALSE(opened[1].stop->load());
  EXPECT_GT(opened[1].generation, opened[0].generation);
  // Neither the old capture's frame nor one pushed while the new one opened is left.
  EXPECT_FALSE(setup.ring->try_pop().has_value());
}

// Reports that carry an old generation or name another source are ignored. A restart with the
// running generation reopens it, and a restart with no generation reopens whatever desktop capture
// runs.
TEST_F(CaptureWorkerTest, ReportsOfReplacedCapturesAndOtherSourcesAreDropped) {
  start();
  request(CaptureSource::DesktopOutput);
  ASSERT_TRUE(reaches(CaptureSource::DesktopOutput, CaptureStatus::Active));
  request(CaptureSource::DesktopOutput);
  ASSERT_TRUE(eventually([&] { return desktop.snapshot().size() == 2; }));
  ASSERT_TRUE(reaches(CaptureSource::DesktopOutput, CaptureStatus::Active));
  const auto opened = desktop.snapshot();
  const std::uint64_t stale = opened[0].generation;
  auto& sender = setup.control.requests;
  sender.send(CaptureFailed{CaptureSource::DesktopOutput, stale, "old reader failed"});
  sender.send(CaptureFailed{CaptureSource::DeviceInput, opened[1].generation, "not the source"});
  sender.send(CaptureRestartDesktop{stale, std::nullopt});
  ASSERT_TRUE(settled());
  EXPECT_EQ(desktop.snapshot().size(), 2u) << "a stale restart reopens nothing";
  EXPECT_EQ(cells().status.load(), CaptureStatus::Active);
  EXPECT_TRUE(setup.capture_active->load());
  EXPECT_FALSE(opened[1].stop->load());

  // The running capture's own watcher restarts it.
  sender.send(CaptureRestartDesktop{opened[1].generation, std::nullopt});
  ASSERT_TRUE(eventually([&] { return desktop.snapshot().size() == 3; }));
  ASSERT_TRUE(reaches(CaptureSource::DesktopOutput, CaptureStatus::Active));
  EXPECT_TRUE(opened[1].stop->load());
  // The output worker's restart carries no generation and applies to whatever runs.
  sender.send(CaptureRestartDesktop{std::nullopt, std::nullopt});
  ASSERT_TRUE(eventually([&] { return desktop.snapshot().size() == 4; }));
  EXPECT_FALSE(output_on());
}

TEST_F(CaptureWorkerTest, RestartAndStopOfDesktopDoNothingToDeviceInput) {
  add_mic();
  start();
  request(CaptureSource::DeviceInput);
  ASSERT_TRUE(reaches(CaptureSource::DeviceInput, CaptureStatus::Active));
  ::testing::internal::CaptureStderr();
  setup.control.requests.send(CaptureRestartDesktop{std::nullopt, std::nullopt});
  setup.control.requests.send(CaptureDesktopStopped{"output gone"});
  // The two desktop messages may not have been served yet; the request queued behind them below
  // waits for that.
  EXPECT_EQ(cells().status.load(), CaptureStatus::Active);
  // Served once the stream is closed by the switch queued behind them.
  request(CaptureSource::Off);
  ASSERT_TRUE(eventually([&] { return backend.streams().empty(); }));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing was stopped";
  EXPECT_TRUE(desktop.snapshot().empty());
}

// Four queued requests are served one by one. Both desktop opens happen and both are stopped
// before device input ends the sequence with the output given back.
TEST_F(CaptureWorkerTest, RequestsAreServedInArrivalOrder) {
  add_mic();
  start();
  request(CaptureSource::DesktopOutput);
  request(CaptureSource::Off);
  request(CaptureSource::DesktopOutput);
  request(CaptureSource::DeviceInput);
  ASSERT_TRUE(reaches(CaptureSource::DeviceInput, CaptureStatus::Active));
  const auto opened = desktop.snapshot();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_LT(opened[0].generation, opened[1].generation);
  EXPECT_TRUE(opened[0].stop->load());
  EXPECT_TRUE(opened[1].stop->load());
  EXPECT_TRUE(output_on());
  EXPECT_FALSE(locked());
}

// A selection only reopens device input while it runs. After a failed reopen the next selection
// still tries again, and the lowercase "interface" matches the device "Interface".
TEST_F(CaptureWorkerTest, SelectingADeviceReopensOnlyRunningDeviceInput) {
  start();
  // Device input failed: a selection alone opens nothing.
  ::testing::internal::CaptureStderr();
  request(CaptureSource::DeviceInput);
  ASSERT_TRUE(reaches(CaptureSource::Off, CaptureStatus::Error));
  add_mic("Interface");
  setup.control.requests.send(CaptureSelectDevice{"Interface"});
  ASSERT_TRUE(eventually([&] { return read_text_cell(cells().device_name) == "Interface"; }));
  EXPECT_TRUE(backend.streams().empty());

  // Running device input follows the selection; a failed reopen keeps trying on the next one.
  request(CaptureSource::DeviceInput);
  ASSERT_TRUE(reaches(CaptureSource::DeviceInput, CaptureStatus::Active));
  setup.control.requests.send(CaptureSelectDevice{"nothing like it"});
  ASSERT_TRUE(reaches(CaptureSource::Off, CaptureStatus::Error));
  EXPECT_TRUE(backend.streams().empty());
  setup.control.requests.send(CaptureSelectDevice{"interface"});
  ASSERT_TRUE(reaches(CaptureSource::DeviceInput, CaptureStatus::Active));
  EXPECT_EQ(backend.streams().size(), 1u);
  (void)::testing::internal::GetCapturedStderr();
}

// The request is repeated until one arrives after the worker has ended. It then resets requested
// to Off and reports Error.
TEST_F(CaptureWorkerTest, RequestsAfterTheWorkerEndedFail) {
  start();
  setup.control.requests.send(CaptureStop{});
  ASSERT_TRUE(eventually([&] {
    request(CaptureSource::DesktopOutput);
    return cells().status.load() == CaptureStatus::Error;
  }));
  EXPECT_EQ(cells().requested.load(), CaptureSource::Off);
  EXPECT_EQ(last_error(), "capture worker is not running");
}

// With no worker behind the control the request fails at once, so no polling is needed.
TEST(CaptureRequest, WithoutAWorkerEndsAsAnError) {
  CaptureControl control;
  control.cells = std::make_shared<CaptureCells>();
  request_capture_source(control, CaptureSource::DeviceInput);
  EXPECT_EQ(control.cells->requested.load(), CaptureSource::Off);
  EXPECT_EQ(control.cells->status.load(), CaptureStatus::Error);
  EXPECT_EQ(read_text_cell(control.cells->last_error), "capture worker is not running");
}

// Only ranges with 2 channels whose rate range includes 48000, ends included, are kept. F32 ranks
// first, then integer formats, then the rest. A range that includes 44100 Hz beats a higher top
// rate, and the later of two equal ranges wins.
TEST(CaptureDevice, PreferredConfigurationOrder) {
  using R = audio::SupportedConfigRange;
  struct Case {
    std::string name;
    std::vector<R> ranges;
    std::optional<SampleFormat> expected;
  };
  const std::vector<Case> cases = {
      {"float first",
       {{2, 8000, 48000, {}, SampleFormat::I16},
        {2, 8000, 48000, {}, SampleFormat::F32},
        {2, 8000, 48000, {}, SampleFormat::I32}},
       SampleFormat::F32},
      {"integer order",
       {{2, 8000, 48000, {}, SampleFormat::U16},
        {2, 8000, 48000, {}, SampleFormat::I24},
        {2, 8000, 48000, {}, SampleFormat::U32}},
       SampleFormat::U32},
      {"others last",
       {{2, 8000, 48000, {}, SampleFormat::F64}, {2, 8000, 48000, {}, SampleFormat::U16}},
       SampleFormat::U16},
      {"channels must match",
       {{1, 8000, 48000, {}, SampleFormat::F32}, {2, 8000, 48000, {}, SampleFormat::I8}},
       SampleFormat::I8},
      {"rate must fit, ends included",
       {{2, 48001, 96000, {}, SampleFormat::F32}, {2, 8000, 48000, {}, SampleFormat::I16}},
       SampleFormat::I16},
      {"44100 Hz range before the higher top",
       {{2, 48000, 192000, {}, SampleFormat::I8}, {2, 8000, 48000, {}, SampleFormat::U8}},
       SampleFormat::U8},
      {"higher top rate",
       {{2, 8000, 48000, {}, SampleFormat::I8}, {2, 8000, 96000, {}, SampleFormat::U8}},
       SampleFormat::U8},
      {"later wins between equals",
       {{2, 8000, 48000, {}, SampleFormat::I64}, {2, 8000, 48000, {}, SampleFormat::F64}},
       SampleFormat::F64},
      {"nothing fits", {{2, 8000, 44100, {}, SampleFormat::F32}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = preferred_input_config(c.ranges, 2, 48000);
    ASSERT_EQ(config.has_value(), c.expected.has_value());
    if (!config) continue;
    EXPECT_EQ(config->format, *c.expected);
    EXPECT_EQ(config->channels, 2);
    EXPECT_EQ(config->sample_rate, 48000u);
  }
}

class DeviceInputOpen : public ::testing::Test {
 protected:
  // The device is opened by default, since no name is given. Warnings are collected instead of
  // printed.
  Result<DeviceInputCapture> open(audio::FakeDirectionSpec input) {
    const auto id = backend.add_device({"Mic", false, std::nullopt, std::move(input)});
    backend.set_default(audio::Direction::Input, id);
    return open_device_input(backend, std::nullopt, 2, 48000.0, ring,
                             [this](const std::string& line) { warnings.push_back(line); });
  }
  audio::FakeBackend backend;
  std::shared_ptr<CaptureRing> ring = std::make_shared<CaptureRing>(48000.0);
  std::vector<std::string> warnings;
};

// No range offers 2 ch at 48 kHz, so the device default is used and a warning says so.
TEST_F(DeviceInputOpen, UsesTheDeviceDefaultWhenNoRangeFits) {
  audio::FakeDirectionSpec input;
  input.configs = {{1, 44100, 44100, std::nullopt, SampleFormat::I16}};
  input.default_config = audio::DeviceConfig{1, 44100, std::nullopt, SampleFormat::I16};
  auto opened = open(input);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "mic: device can't open 2 ch @ 48000 Hz; using its default 1 ch @ "
                          "44100 Hz (I16)"}));
  EXPECT_EQ(backend.streams().at(0).config.sample_rate, 44100u);
}

// Three cases. With neither ranges nor a default, resolving fails. When the preferred
// configuration equals the default, one failed build gives one plain error. When they differ, both
// builds are tried, both errors are named, and one warning is given.
TEST_F(DeviceInputOpen, FailuresNameBothAttempts) {
  audio::FakeDirectionSpec no_default;
  no_default.configs = {};
  auto unresolved = open(no_default);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().rfind("could not resolve an input configuration: ", 0), 0u);

  audio::FakeDirectionSpec same;
  same.configs = {{2, 8000, 48000, std::nullopt, SampleFormat::F32}};
  same.default_config = audio::DeviceConfig{2, 48000, std::nullopt, SampleFormat::F32};
  same.build_error = "busy";
  auto once = open(same);
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error(), "could not build input stream: busy");

  audio::FakeDirectionSpec both;
  both.configs = {{2, 8000, 48000, std::nullopt, SampleFormat::F32}};
  both.default_config = audio::DeviceConfig{1, 44100, std::nullopt, SampleFormat::I16};
  both.build_error = "busy";
  warnings.clear();
  auto twice = open(both);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(),
            "preferred input config failed (could not build input stream: busy); native "
            "default also failed (could not build input stream: busy)");
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "mic: preferred 2 ch @ 48000 Hz failed (could not build input stream: "
                          "busy); retrying native default 1 ch @ 44100 Hz (I16)"}));
}

}  // namespace
}  // namespace kovra::standalone
