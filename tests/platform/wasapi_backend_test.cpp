// ctest-labels: integration wine
// Runs under wine against the private PulseAudio server of tests/env/with-pulse: wine's audio
// driver turns the server's null sink ("Null Output", 48 kHz stereo) and its monitor into the
// endpoints WASAPI serves, beside "PulseAudio", which follows the server's defaults.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/wasapi/backend.hpp"
#include "platform/text/unicode.hpp"
#include "tests/support/device_loop.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/native_tone.hpp"
#include "tests/support/tone_check.hpp"
#include "tests/support/win32_process.hpp"

namespace {

using namespace std::chrono_literals;
using kovra::audio::Device;
using kovra::audio::Direction;
using kovra::audio::InputBuffer;
using kovra::audio::SampleFormat;
using kovra::audio::StreamConfig;
using kovra::test::eventually;

constexpr const char* kSinkName = "Null Output";
constexpr const char* kMonitorName = "Monitor of Null Output";

kovra::audio::Backend& backend() {
  return kovra::audio::system_backend();
}

std::vector<std::string> names_of(Direction direction) {
  return kovra::test::device_names(backend(), direction);
}

std::unique_ptr<Device> device_named(Direction direction, const std::string& name) {
  auto devices = backend().devices(direction);
  if (!devices) return nullptr;
  for (auto& device : *devices) {
    if (device->name().ok() && device->name().value() == name) return std::move(device);
  }
  return nullptr;
}

TEST(WasapiBackend, ListsTheSinkAndItsMonitorInAStableOrderWithTheDefaults) {
  struct Case {
    Direction direction;
    const char* endpoint;
  };
  for (const Case& c : {Case{Direction::Output, kSinkName}, Case{Direction::Input, kMonitorName}}) {
    const auto names = names_of(c.direction);
    EXPECT_NE(std::find(names.begin(), names.end(), c.endpoint), names.end()) << c.endpoint;
    EXPECT_EQ(names, names_of(c.direction));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const auto& name : names) EXPECT_TRUE(kovra::is_valid_utf8(name)) << name;
    auto fallback = backend().default_device(c.direction);
    ASSERT_NE(fallback, nullptr);
    const std::string name = fallback->name().value();
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

// A sink whose description has capitals beyond ASCII, ending in a capital sigma.
const std::string kUnicodeName = "\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3_\u0178";
constexpr const wchar_t* kUnicodeNameVariable = L"KOVRA_TEST_UNICODE_SINK";

// Starts a program under wine (see kovra::test::start_program); a failure fails the test.
HANDLE start_program(const std::wstring& command, HANDLE output = nullptr) {
  const std::optional<HANDLE> process = kovra::test::start_program(command, output);
  if (!process) ADD_FAILURE() << "could not start a program: " << GetLastError();
  return process.value_or(nullptr);
}

// Wine reads the server's devices once per process, so a sink that appears later is looked for
// by a fresh run of this suite's CheckOfTheUnicodeSink, until it is there.
bool unicode_sink_seen_by_a_new_process() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  SetEnvironmentVariableW(kUnicodeNameVariable, L"1");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE quiet =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  bool seen = false;
  for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
    const HANDLE child = start_program(
        L"\"" + std::wstring(self) + L"\" --gtest_filter=WasapiBackend.CheckOfTheUnicodeSink",
        quiet);
    if (child == nullptr) break;
    WaitForSingleObject(child, 60000);
    DWORD code = 1;
    GetExitCodeProcess(child, &code);
    CloseHandle(child);
    seen = code == 0;
  }
  CloseHandle(quiet);
  SetEnvironmentVariableW(kUnicodeNameVariable, nullptr);
  return seen;
}

// Runs only as the child of the test below.
TEST(WasapiBackend, CheckOfTheUnicodeSink) {
  if (GetEnvironmentVariableW(kUnicodeNameVariable, nullptr, 0) == 0) {
    GTEST_SKIP() << "run by NamesBeyondAsciiArriveAsUtf8AndLowerCaseLikeOnLinux";
  }
  const auto names = names_of(Direction::Output);
  ASSERT_NE(std::find(names.begin(), names.end(), kUnicodeName), names.end());
  // How the host matches a typed name: full lower-casing, the last sigma becoming the final one.
  EXPECT_NE(
      kovra::to_lower_unicode(kUnicodeName)
          .find(kovra::to_lower_unicode("\u03BF\u03B4\u03C5\u03C3\u03C3\u03B5\u03C5\u03A3_\u00FF")),
      std::string::npos);
  EXPECT_EQ(kovra::to_lower_unicode(kUnicodeName),
            "\u03BF\u03B4\u03C5\u03C3\u03C3\u03B5\u03C5\u03C2_\u00FF");
}

void run_pactl(const std::wstring& arguments) {
  if (const HANDLE pactl = start_program(L"Z:\\usr\\bin\\pactl " + arguments)) {
    CloseHandle(pactl);
  }
}

TEST(WasapiBackend, NamesBeyondAsciiArriveAsUtf8AndLowerCaseLikeOnLinux) {
  // A remap sink, so that unloading it leaves the test sink alone.
  run_pactl(
      L"load-module module-remap-sink sink_name=kovra_unicode master=kovra_test "
      L"sink_properties=device.description=\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3_"
      L"\u0178");
  EXPECT_TRUE(unicode_sink_seen_by_a_new_process())
      << "no endpoint of that name (a locale that is not UTF-8 mangles the description)";
  run_pactl(L"unload-module module-remap-sink");
}

TEST(WasapiBackend, ConfigurationsAreTheSharedModeMixFormat) {
  auto sink = device_named(Direction::Output, kSinkName);
  auto monitor = device_named(Direction::Input, kMonitorName);
  ASSERT_NE(sink, nullptr);
  ASSERT_NE(monitor, nullptr);
  for (Direction direction : {Direction::Output, Direction::Input}) {
    Device& device = direction == Direction::Output ? *sink : *monitor;
    auto config = device.default_config(direction);
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->sample_format, SampleFormat::F32);
    EXPECT_EQ(config->channels, 2);
    EXPECT_EQ(config->sample_rate, 48000u);
    ASSERT_TRUE(config->buffer_size.has_value());
    EXPECT_GE(config->buffer_size->max, 4800u);
    EXPECT_LE(config->buffer_size->max, 32768u);

    auto ranges = device.supported_configs(direction);
    ASSERT_TRUE(ranges.ok()) << ranges.error();
    ASSERT_FALSE(ranges->empty());
    std::vector<SampleFormat> formats;
    for (const auto& r : *ranges) {
      EXPECT_EQ(r.channels, 2);
      EXPECT_EQ(r.min_sample_rate, 48000u);
      EXPECT_EQ(r.max_sample_rate, 48000u);
      formats.push_back(r.sample_format);
    }
    // Output callbacks are always float; input streams convert to whatever they are asked for.
    if (direction == Direction::Output) {
      EXPECT_EQ(formats, std::vector<SampleFormat>{SampleFormat::F32});
    } else {
      EXPECT_EQ(formats, std::vector<SampleFormat>(std::begin(kovra::audio::kAllSampleFormats),
                                                   std::end(kovra::audio::kAllSampleFormats)));
    }
  }
  // A recording endpoint cannot play.
  EXPECT_FALSE(monitor->default_config(Direction::Output).ok());
}

struct Counter {
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::size_t> largest_block{0};
  std::atomic<bool> inside{false};
  std::atomic<int> errors{0};

  void count(std::size_t block) {
    frames += block;
    if (block > largest_block) largest_block = block;
  }
};

// A running stream on the sink (output) or its monitor (input) that counts what it moves.
// A slow one takes a millisecond over every callback.
std::unique_ptr<kovra::audio::Stream> counting_stream(Direction direction, Counter& counter,
                                                      std::optional<std::uint32_t> frames,
                                                      bool slow = false) {
  const bool output = direction == Direction::Output;
  auto device = device_named(direction, output ? kSinkName : kMonitorName);
  EXPECT_NE(device, nullptr);
  if (!device) return nullptr;
  const auto count = [&counter, slow](std::size_t samples) {
    counter.inside = true;
    counter.count(samples / 2);
    if (slow) std::this_thread::sleep_for(1ms);
    counter.inside = false;
  };
  const StreamConfig config{2, 48000, frames};
  const auto error = [&counter](const std::string&) { ++counter.errors; };
  auto stream =
      output ? device->build_output_stream(
                   config, [count](std::span<float> samples) { count(samples.size()); }, error)
             : device->build_input_stream(
                   config, SampleFormat::F32,
                   [count](const InputBuffer& buffer) { count(buffer.samples); }, error);
  EXPECT_TRUE(stream.ok()) << stream.error();
  if (!stream) return nullptr;
  EXPECT_TRUE((*stream)->start().ok());
  return std::move(*stream);
}

TEST(WasapiBackend, StreamsRunAtTheRateInBlocksNoLargerThanAsked) {
  struct Case {
    const char* what;
    Direction direction;
    std::optional<std::uint32_t> frames;
    std::size_t largest_allowed;
  };
  const Case cases[] = {
      {"output, default size", Direction::Output, std::nullopt, 960},
      {"output, 256 frames", Direction::Output, 256, 256},
      {"output, 100 frames", Direction::Output, 100, 100},
      {"input, default size", Direction::Input, std::nullopt, 960},
      {"input, 128 frames", Direction::Input, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Counter counter;
    auto stream = counting_stream(c.direction, counter, c.frames);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(eventually([&] { return counter.frames > 48000 / 2; }));
    const auto t0 = std::chrono::steady_clock::now();
    const std::uint64_t f0 = counter.frames;
    std::this_thread::sleep_for(2s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rate = static_cast<double>(counter.frames - f0) / seconds;
    stream.reset();
    // Never faster than the device; slower only where a busy machine starves the stream.
    EXPECT_LT(rate, 48000.0 * 1.05);
    EXPECT_GT(rate, 48000.0 * 0.5);
    EXPECT_LE(counter.largest_block.load(), c.largest_allowed);
    EXPECT_GT(counter.largest_block.load(), 0u);
    EXPECT_EQ(counter.errors, 0);
  }
}

TEST(WasapiBackend, DestroyingAStreamWaitsForItsCallbacksAndStopsThem) {
  for (Direction direction : {Direction::Output, Direction::Input}) {
    Counter counter;
    // Slow callbacks widen the window a destroy must wait out, and keep a device with
    // small blocks always ready for the next one.
    auto stream = counting_stream(direction, counter, 64, true);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(eventually([&] { return counter.frames > 4800; }));
    stream.reset();
    EXPECT_FALSE(counter.inside);
    const std::uint64_t at_stop = counter.frames;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(counter.frames, at_stop);
    EXPECT_EQ(counter.errors, 0);
  }
  // Built and never started, or started twice: released all the same.
  auto device = device_named(Direction::Output, kSinkName);
  ASSERT_NE(device, nullptr);
  auto idle = device->build_output_stream(
      StreamConfig{2, 48000, std::nullopt}, [](std::span<float>) {}, nullptr);
  ASSERT_TRUE(idle.ok()) << idle.error();
  idle->reset();
  Counter twice;
  auto again = counting_stream(Direction::Output, twice, std::nullopt);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->start().ok());
}

TEST(WasapiBackend, ACallbackThatThrowsEndsTheStreamWithOneErrorAfterItsLastCallback) {
  auto device = device_named(Direction::Output, kSinkName);
  ASSERT_NE(device, nullptr);
  std::atomic<int> calls{0};
  std::atomic<int> calls_at_error{-1};
  std::atomic<int> errors{0};
  std::string message;
  auto stream = device->build_output_stream(
      StreamConfig{2, 48000, std::nullopt},
      [&](std::span<float> samples) {
        std::fill(samples.begin(), samples.end(), 0.0f);
        if (++calls == 3) throw std::runtime_error("plug-in gone");
      },
      [&](const std::string& text) {
        message = text;
        calls_at_error = calls.load();
        ++errors;
      });
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE((*stream)->start().ok());
  ASSERT_TRUE(eventually([&] { return errors > 0; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(calls_at_error, 3);
  EXPECT_EQ(errors, 1);
  EXPECT_NE(message.find("plug-in gone"), std::string::npos) << message;
}

TEST(WasapiBackend, StreamsTheMixFormatCannotServeFailWithAMessage) {
  auto sink = device_named(Direction::Output, kSinkName);
  auto monitor = device_named(Direction::Input, kMonitorName);
  ASSERT_NE(sink, nullptr);
  ASSERT_NE(monitor, nullptr);
  struct Case {
    const char* what;
    bool output;
    StreamConfig config;
    std::string expected;  // part of the message
  };
  const Case cases[] = {
      {"no channels", true, {0, 48000, std::nullopt}, "channel"},
      {"three channels", true, {3, 48000, std::nullopt}, "does not offer 3 channels"},
      {"six input channels", false, {6, 48000, std::nullopt}, "mixes 2"},
      {"another rate", true, {2, 44100, std::nullopt}, "48000 Hz"},
      {"another input rate", false, {2, 96000, std::nullopt}, "does not run at 96000 Hz"},
      {"no rate", false, {2, 0, std::nullopt}, "sample rate"},
      {"empty buffer", true, {2, 48000, 0}, "0 frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto stream = c.output ? sink->build_output_stream(
                                 c.config, [](std::span<float>) {}, nullptr)
                           : monitor->build_input_stream(
                                 c.config, SampleFormat::F32, [](const InputBuffer&) {}, nullptr);
    ASSERT_FALSE(stream.ok());
    EXPECT_NE(stream.error().find(c.expected), std::string::npos) << stream.error();
  }
  auto backwards = monitor->build_output_stream(
      StreamConfig{2, 48000, std::nullopt}, [](std::span<float>) {}, nullptr);
  ASSERT_FALSE(backwards.ok());
  EXPECT_NE(backwards.error().find(kMonitorName), std::string::npos) << backwards.error();
}

// Recording what an output device plays (loopback): wine's audio driver does not offer it, so
// there the build must fail cleanly, naming the device and the reason, and leave the device as
// usable as before; where the system offers it, the stream records.
TEST(WasapiBackend, AnInputStreamOnAnOutputDeviceRecordsWhatItPlaysOrSaysWhyNot) {
  auto sink = device_named(Direction::Output, kSinkName);
  ASSERT_NE(sink, nullptr);
  std::atomic<std::size_t> samples{0};
  auto loopback = sink->build_input_stream(
      StreamConfig{2, 48000, std::nullopt}, SampleFormat::F32,
      [&samples](const InputBuffer& buffer) { samples += buffer.samples; }, nullptr);
  if (loopback.ok()) {
    ASSERT_TRUE((*loopback)->start().ok());
    EXPECT_TRUE(eventually([&] { return samples > 4800; }));
  } else {
    EXPECT_NE(loopback.error().find(kSinkName), std::string::npos) << loopback.error();
    EXPECT_NE(loopback.error().find("recording of what it plays"), std::string::npos)
        << loopback.error();
  }
  loopback = kovra::Error{"released"};
  Counter counter;
  auto output = counting_stream(Direction::Output, counter, std::nullopt);
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(eventually([&] { return counter.frames > 4800; }));
}

// A capture stream whose thread is held up for most of a second (a busy machine) loses nothing:
// the device keeps what it captures meanwhile and the stream hands it over when it runs again.
// (Wine drops the packets a full capture buffer has no room for, and marks only the first gap.)
TEST(WasapiBackend, AnInputStreamHeldUpForMostOfASecondLosesNothing) {
  constexpr double kTone = 440.0;
  constexpr double kAmplitude = 0.3;
  constexpr double kSeconds = 3.0;
  auto monitor = device_named(Direction::Input, kMonitorName);
  ASSERT_NE(monitor, nullptr);
  std::mutex lock;
  std::vector<float> left;
  left.reserve(48000 * 8);
  std::size_t loud = 0;
  bool held_up = false;
  std::atomic<int> after_loss{0};
  auto stream = monitor->build_input_stream(
      StreamConfig{2, 48000, std::nullopt}, SampleFormat::F32,
      [&](const InputBuffer& buffer) {
        if (buffer.after_loss) ++after_loss;
        const auto* samples = static_cast<const float*>(buffer.data);
        const std::lock_guard guard(lock);
        for (std::size_t i = 0; i + 1 < buffer.samples; i += 2) {
          left.push_back(samples[i]);
          if (std::fabs(static_cast<double>(samples[i])) > kAmplitude / 2) ++loud;
        }
        // Half a second into the tone, the thread stops for 0.8 s inside the callback.
        if (!held_up && loud > 48000 / 4) {
          held_up = true;
          std::this_thread::sleep_for(800ms);
        }
      },
      nullptr);
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE((*stream)->start().ok());
  const kovra::test::NativeTone tone(kTone, kAmplitude, kSeconds);
  ASSERT_TRUE(tone.wait(30s)) << "the tone did not play";
  const auto recorded = [&] {
    const std::lock_guard guard(lock);
    return left.size();
  };
  // The tone's end has reached the server's monitor: a little more of the recording holds it.
  const std::size_t now = recorded();
  ASSERT_TRUE(eventually([&] { return recorded() > now + 48000 / 2; }));
  stream = kovra::Error{"released"};
  EXPECT_TRUE(held_up);
  const auto report = kovra::test::analyse_tone(left, 48000.0, kTone);
  kovra::test::expect_whole_tone(report, 48000.0, kSeconds, kTone, kAmplitude);
  EXPECT_EQ(after_loss.load(), 0);
}

class WasapiLoop : public ::testing::TestWithParam<SampleFormat> {};

TEST_P(WasapiLoop, TheMonitorHearsTheSinePlayedIntoTheSink) {
  constexpr double kTone = 440.0;
  constexpr double kAmplitude = 0.5;
  auto sink = device_named(Direction::Output, kSinkName);
  auto monitor = device_named(Direction::Input, kMonitorName);
  ASSERT_NE(sink, nullptr);
  ASSERT_NE(monitor, nullptr);
  const auto loop =
      kovra::test::record_sine_loop(*sink, *monitor, GetParam(), kTone, kAmplitude, 3);
  ASSERT_GE(loop.left.size(), 48000u * 3);
  // Wine's own audio threads run at normal priority, so a busy machine makes the odd dropout
  // (which no code of ours causes or can prevent): judge the cleanest half second after the
  // first, where the tone is loudest. A wrong scale, rate or format spoils every window alike.
  kovra::test::TonePeak best;
  for (std::size_t at = 24000; at + 24000 <= loop.left.size(); at += 12000) {
    const std::vector<float> window(loop.left.begin() + static_cast<std::ptrdiff_t>(at),
                                    loop.left.begin() + static_cast<std::ptrdiff_t>(at + 24000));
    const auto peak = kovra::test::strongest_tone(window, 48000.0, 400.0, 480.0, 0.25);
    if (peak.amplitude > best.amplitude) best = peak;
  }
  EXPECT_NEAR(best.frequency, kTone, kTone * 0.01);
  EXPECT_NEAR(20.0 * std::log10(best.amplitude / kAmplitude), 0.0, 1.0);
  EXPECT_EQ(loop.wrong_format, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, WasapiLoop,
                         ::testing::Values(SampleFormat::F32, SampleFormat::I16, SampleFormat::I24,
                                           SampleFormat::U8, SampleFormat::F64),
                         [](const auto& test) {
                           return std::string(kovra::audio::sample_format_name(test.param));
                         });

}  // namespace
