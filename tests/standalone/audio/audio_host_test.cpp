// ctest-labels: unit tsan
#include "kovra-standalone/src/audio/audio_host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kovra-core/src/state.hpp"
#include "kovra-standalone/src/base/verbose.hpp"
#include "platform/audio/fake_backend.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/preset_files.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_plugin.hpp"

namespace kovra::standalone {
namespace {

using audio::FakeBackend;
using audio::FakeDeviceSpec;
using test::TestPlugin;
using test::TestPluginStats;
using ::testing::HasSubstr;

// Threads of this process now. Sanitizer runtimes start a helper thread of their own with the
// first thread a program creates, so a baseline is taken after one thread has come and gone.
std::size_t thread_count() {
  // Counts the entries of /proc/self/task, which holds one entry per thread of the process, so the
  // result is the number of live threads at this moment.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

std::size_t baseline_thread_count() {
  // Starting and joining one throwaway thread first lets any sanitizer helper thread appear before
  // the count is taken. Otherwise the first thread a test starts would add a helper that never
  // goes away, and the count would never fall back to the baseline.
  std::thread([] {}).join();
  return thread_count();
}

// A joined thread may linger in /proc for a moment after join returns; one that was never
// joined stays for good.
bool threads_back_to(std::size_t baseline) {
  // Polls until the count equals the baseline exactly. A thread that was never joined keeps the
  // count above it, so the wait runs out and this returns false.
  return test::eventually([baseline] { return thread_count() == baseline; });
}

// The identity given to type(); the launch-state test writes the same value into its preset's
// state, so the preset belongs to this plug-in type.
constexpr std::uint64_t kTestIdentity = 0x54657374506c6731;

class AudioHostTest : public ::testing::Test {
 protected:
  // Each test gets Speakers as the default output and Mic as the default input. The start-up log
  // in the first test names both.
  void SetUp() override {
    set_verbose(false);
    speakers = backend.add_device(audio::fake_stereo_device("Speakers"));
    backend.set_default(audio::Direction::Output, speakers);
    const auto mic = backend.add_device(audio::fake_stereo_device("Mic", false, true));
    backend.set_default(audio::Direction::Input, mic);
  }
  // Verbosity is process-wide and several tests switch it on, so it is reset here to keep it from
  // leaking into later tests.
  void TearDown() override { set_verbose(false); }

  PluginType type() {
    PluginDescriptor descriptor;
    descriptor.name = "Test-Plugin";
    descriptor.vendor = "Test-Vendor";
    // The factory captures a copy of the shared pointer, not the fixture. Each plug-in it makes
    // reports into the stats object that was current when type() ran, which matters where a test
    // swaps `stats` before each start.
    auto shared_stats = stats;
    return PluginType{descriptor, test::stereo_and_mono_layouts(), kTestIdentity,
                      [shared_stats] { return std::make_unique<TestPlugin>(shared_stats); }};
  }

  Result<AudioHost> start(const HostSettings& options = {}) {
    return start_audio(options, type(), backend);
  }

  // Runs `fn` on the host's TestPlugin under the plug-in lock.
  template <typename Fn>
  void with_plugin(AudioHost& host, Fn fn) {
    // The guard holds the plug-in lock for the whole call to `fn`. The reference dynamic_cast
    // throws std::bad_cast if the host made anything other than a TestPlugin.
    auto guard = host.plugin->lock();
    fn(dynamic_cast<TestPlugin&>(**guard));
  }

  FakeBackend backend;
  audio::FakeDeviceId speakers = 0;
  std::shared_ptr<TestPluginStats> stats = std::make_shared<TestPluginStats>();
};

TEST_F(AudioHostTest, StartsOnTheDefaultDeviceAndItsStreamRunsThePlugin) {
  // Verbose mode makes start-up print its device lines, which are then compared as the whole of
  // stderr.
  set_verbose(true);
  ::testing::internal::CaptureStderr();
  auto host = start();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(host) << host.error();
  EXPECT_EQ(err,
            "Input:  Mic (disabled - press Ctrl+I in the window or pass --input-enabled on)\n"
            "Output: Speakers @ 48000 Hz, 2 ch\n");

  const auto streams = backend.streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_TRUE(streams[0].started);
  EXPECT_EQ(streams[0].config.channels, 2);
  EXPECT_EQ(streams[0].config.sample_rate, 48000u);
  // No --buffer was given, so the stream leaves the block size to the device.
  EXPECT_FALSE(streams[0].config.buffer_frames.has_value());
  EXPECT_EQ(host->sample_rate, 48000.0);
  EXPECT_EQ(host->channels, 2u);
  EXPECT_EQ(host->bus_layout_index->load(), 0u);
  EXPECT_EQ(*host->current_device_name->lock(), "Speakers");
  // Prepared once, for the top of the device's buffer range.
  EXPECT_EQ(stats->prepares.load(), 1);
  EXPECT_EQ(stats->last_rate.load(), 48000.0);
  EXPECT_EQ(stats->last_max_block.load(), 4096u);

  const auto out = backend.pump_output(speakers, 64);
  ASSERT_TRUE(out.has_value());
  // No input is pumped, so each output is only its channel's offset: (0 + 1) / 8 = 0.125 on the
  // left and (1 + 1) / 8 = 0.25 on the right.
  EXPECT_EQ((*out)[0], 0.125f);
  EXPECT_EQ((*out)[1], 0.25f);
  // Exactly the 64 pumped frames went through the plug-in.
  EXPECT_EQ(stats->frames_processed.load(), 64u);
}

TEST_F(AudioHostTest, StartupFailuresReleaseEverythingTheyBuilt) {
  struct Case {
    const char* what;
    std::function<void(FakeBackend&, audio::FakeDeviceId)> setup;
    HostSettings options;
    std::string message;
  };
  // Builds a case setup that replaces the device with a fresh stereo Speakers spec whose output
  // side `change` has altered, so every case starts from the same spec.
  auto with_output = [](auto change) {
    return [change](FakeBackend& b, audio::FakeDeviceId id) {
      FakeDeviceSpec spec = audio::fake_stereo_device("Speakers");
      change(*spec.output);
      b.replace_device(id, spec);
    };
  };
  HostSettings named;
  named.output = "nomatch";
  auto with_buffer = [](std::uint32_t frames) {
    HostSettings options;
    options.buffer = frames;
    return options;
  };
  auto with_rate = [](std::uint32_t rate) {
    HostSettings options;
    options.sample_rate = rate;
    return options;
  };
  // Ranges that take any rate, so only the host's own bound can refuse one.
  auto any_rate = with_output([](audio::FakeDirectionSpec& s) {
    s.configs = {{2, 1, 4000000000u, audio::BufferSizeRange{16, 4096}, audio::SampleFormat::F32}};
  });
  // Each case must fail with exactly its message. The checks below require it to leave no live
  // plug-in, no open stream and no extra thread behind.
  const Case cases[] = {
      {"--buffer past any device block", [](FakeBackend&, audio::FakeDeviceId) {},
       with_buffer(4294967295u), "--buffer 4294967295: expected 1 to 32768 frames"},
      {"--buffer just past the bound", [](FakeBackend&, audio::FakeDeviceId) {}, with_buffer(32769),
       "--buffer 32769: expected 1 to 32768 frames"},
      {"--buffer 0", [](FakeBackend&, audio::FakeDeviceId) {}, with_buffer(0),
       "--buffer 0: expected 1 to 32768 frames"},
      {"--sample-rate far too high", any_rate, with_rate(100000000),
       "--sample-rate 100000000: expected 1000 to 768000 Hz"},
      {"--sample-rate too low", any_rate, with_rate(999),
       "--sample-rate 999: expected 1000 to 768000 Hz"},
      {"device default rate out of range",
       with_output([](audio::FakeDirectionSpec& s) { s.default_config->sample_rate = 5000000; }),
       {},
       "the output device runs at 5000000 Hz; expected 1000 to 768000 Hz"},
      {"no default device",
       [](FakeBackend& b, audio::FakeDeviceId) { b.set_default(audio::Direction::Output, {}); },
       {},
       "no default audio output device. Plug in or enable an output, then retry."},
      {"no device matches --output", [](FakeBackend&, audio::FakeDeviceId) {}, named,
       "no output device matching 'nomatch'. Run with --list-devices to see available outputs."},
      {"no default configuration",
       with_output([](audio::FakeDirectionSpec& s) { s.default_config.reset(); }),
       {},
       "could not query default config for the audio output: the requested stream type is not "
       "supported by the device"},
      {"16-bit device format",
       with_output([](audio::FakeDirectionSpec& s) {
         s.default_config->sample_format = audio::SampleFormat::I16;
       }),
       {},
       "audio output format I16 is not supported (kovra standalone handles f32 only)"},
      {"stream cannot be built",
       with_output([](audio::FakeDirectionSpec& s) { s.build_error = "device busy"; }),
       {},
       "could not build output stream: device busy"},
      {"stream cannot be started",
       with_output([](audio::FakeDirectionSpec& s) { s.start_error = "device gone"; }),
       {},
       "could not start output stream: device gone"},
  };
  // Taken once before the loop: every failing start must bring the thread count back to this same
  // number.
  const std::size_t threads = baseline_thread_count();
  for (const Case& c : cases) {
    // A fresh backend per case keeps one case's broken device out of the next. The fixture's
    // backend plays no part in this test.
    FakeBackend fresh;
    const audio::FakeDeviceId id = fresh.add_device(audio::fake_stereo_device("Speakers"));
    fresh.set_default(audio::Direction::Output, id);
    c.setup(fresh, id);
    auto host = start_audio(c.options, type(), fresh);
    ASSERT_FALSE(host) << c.what;
    EXPECT_EQ(host.error(), c.message) << c.what;
    // All cases share the fixture's stats through type(), so `alive` must drop back to 0 after
    // every single failure.
    EXPECT_EQ(stats->alive.load(), 0) << c.what;
    EXPECT_TRUE(fresh.streams().empty()) << c.what;
    EXPECT_TRUE(threads_back_to(threads)) << c.what;
  }
}

TEST_F(AudioHostTest, LargestBlockFollowsTheBufferSettingOrTheDeviceRange) {
  struct Case {
    std::optional<std::uint32_t> buffer;
    std::optional<audio::BufferSizeRange> range;
    std::uint64_t max_block;
  };
  // A --buffer value sets the largest block even beyond the device range (32768 against a top of
  // 4096). Without one, the range top is used up to 8192: {16, 65536} gives 8192, {64, 2048} gives
  // 2048, and an empty or absent range gives 8192.
  for (const Case& c : {Case{256, audio::BufferSizeRange{16, 4096}, 256},
                        Case{32768, audio::BufferSizeRange{16, 4096}, 32768},
                        Case{1024, audio::BufferSizeRange{16, 4096}, 1024},
                        Case{std::nullopt, audio::BufferSizeRange{16, 65536}, 8192},
                        Case{std::nullopt, audio::BufferSizeRange{0, 0}, 8192},
                        Case{std::nullopt, std::nullopt, 8192},
                        Case{std::nullopt, audio::BufferSizeRange{64, 2048}, 2048}}) {
    // Fresh stats for each case, so `prepares` counts only this case's start.
    stats = std::make_shared<TestPluginStats>();
    FakeDeviceSpec spec = audio::fake_stereo_device("Speakers");
    // Only the default configuration's buffer range changes before the start.
    spec.output->default_config->buffer_size = c.range;
    backend.replace_device(speakers, spec);
    HostSettings options;
    options.buffer = c.buffer;
    auto host = start(options);
    ASSERT_TRUE(host) << host.error();
    EXPECT_EQ(stats->last_max_block.load(), c.max_block);
    // The first stream's bound equals what start-up prepared for: no second preparation.
    EXPECT_EQ(stats->prepares.load(), 1);
    // The stream asks the device for exactly the --buffer value, or leaves it unset when none was
    // given.
    EXPECT_EQ(backend.streams()[0].config.buffer_frames, c.buffer);
  }
}

TEST_F(AudioHostTest, BusLayoutOutOfRangeFallsBackToTheFirst) {
  HostSettings options;
  // The test plug-in declares two layouts, so index 5 is out of range.
  options.bus_layout = 5;
  ::testing::internal::CaptureStderr();
  auto host = start(options);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "--bus-layout 5: out of range (plugin declares 2 layout(s)); using the default layout\n");
  ASSERT_TRUE(host) << host.error();
  EXPECT_EQ(host->bus_layout_index->load(), 0u);
}

TEST_F(AudioHostTest, MonoLayoutOnAStereoOnlyDeviceFeedsBothDeviceChannels) {
  HostSettings options;
  // Layout 1 is mono, which the stereo-only device cannot offer directly.
  options.bus_layout = 1;
  ::testing::internal::CaptureStderr();
  auto host = start(options);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("bus-layout: device doesn't offer 1 output channels"));
  ASSERT_TRUE(host) << host.error();
  EXPECT_EQ(host->bus_layout_index->load(), 1u);
  const auto out = backend.pump_output(speakers, 8);
  ASSERT_TRUE(out);
  // The single plug-in output, 0 + 1/8 = 0.125, reaches both device channels.
  for (float s : *out) EXPECT_EQ(s, 0.125f);
  with_plugin(*host, [](TestPlugin& p) {
    ASSERT_EQ(p.chunks.size(), 1u);
    EXPECT_EQ(p.chunks[0].inputs, 1u);
    EXPECT_EQ(p.chunks[0].outputs, 1u);
  });
}

TEST_F(AudioHostTest, SettingsReachTheCellsTheCallbackReads) {
  HostSettings options;
  options.output_enabled = false;
  options.bpm = 90.5;
  // "2" becomes the zero-based route mono(1). "left" matches no accepted form and falls back to
  // direct.
  options.output_channels = "2";
  options.input_channels = "left";
  set_verbose(true);
  ::testing::internal::CaptureStderr();
  auto host = start(options);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(host) << host.error();
  EXPECT_THAT(err, HasSubstr("--input-channels: ignoring invalid 'left' (expected 'direct', a "
                             "channel like '3', or a pair like '3-4')\n"));
  EXPECT_THAT(err, HasSubstr("Output: muted at launch - toggle from the Settings menu or pass "
                             "--output-enabled on\n"));
  // The tempo is kept in thousandths of a BPM: 90.5 × 1000 = 90500.
  EXPECT_EQ(host->transport->tempo_milli.load(), 90500u);
  EXPECT_EQ(host->transport->sample_rate, 48000u);
  EXPECT_FALSE(host->transport->playing.load());
  EXPECT_EQ(decode_route(host->input_route->load()), ChannelRoute::direct());
  EXPECT_EQ(decode_route(host->output_route->load()), ChannelRoute::mono(1));
  EXPECT_FALSE(host->speaker->output_wanted.load());

  auto out = backend.pump_output(speakers, 4);
  // With the output disabled at launch, every sample is silence even though the plug-in runs.
  for (float s : *out) EXPECT_EQ(s, 0.0f);  // muted
  host->speaker->output_enabled = true;
  host->transport->playing = true;
  out = backend.pump_output(speakers, 4);
  // Device channel 1 stays 0 and channel 2 carries 0.375 = 0.125 + 0.25, both plug-in outputs on
  // the one routed channel.
  EXPECT_EQ(*out, (std::vector<float>{0, 0.375f, 0, 0.375f, 0, 0.375f, 0, 0.375f}));
  // With `playing` set, the transport moved by exactly the 4 pumped frames.
  EXPECT_EQ(host->transport->position_frames.load(), 4u);
}

TEST_F(AudioHostTest, LaunchStateAndPresetAreAppliedBeforeTheOutputStarts) {
  quorvane::testing::TempFolder folder;
  // The preset's state sets the accurate parameter to 5.0, so the check below can tell that the
  // preset was applied.
  const std::vector<ParamValue> values = {{test::kAccurateParam, 5.0}};
  test::write_preset(folder / "factory" / "Warm.kovrapreset",
                     "0b6ac3b4-5a43-4d1b-9d35-2f3c1b5e6a70", "Warm",
                     state_write(kTestIdentity, values, {}, {}));
  HostSettings options;
  // The state file holds "abc" only; the check below relies on the log line and the plug-in's load
  // count, not on its content.
  options.state = folder.write("state.bin", "abc").string();
  options.presets_dir = (folder / "factory").string();
  options.preset = "Warm";
  set_verbose(true);
  ::testing::internal::CaptureStderr();
  auto host = start(options);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(host) << host.error();
  EXPECT_THAT(err, HasSubstr("loaded state from " + *options.state + "\n"));
  EXPECT_THAT(err, HasSubstr("loaded preset \"Warm\""));
  with_plugin(*host, [](TestPlugin& p) {
    // The state file counts as one load, and the parameter holds the preset's 5.0.
    EXPECT_EQ(p.states_loaded, 1);
    EXPECT_EQ(p.test_params().accurate.load(), 5.0);
  });
}

TEST_F(AudioHostTest, TeardownEndsEveryThreadAndDestroysThePlugin) {
  const std::size_t threads = baseline_thread_count();
  // Twenty start-stop rounds, each checked on its own, so even one leaked thread, stream or
  // plug-in per round shows up.
  for (int run = 0; run < 20; ++run) {
    auto host = start();
    ASSERT_TRUE(host) << host.error();
    // Pumping first makes sure the callback has run the plug-in before teardown.
    EXPECT_TRUE(backend.pump_output(speakers, 32).has_value());
    EXPECT_EQ(stats->alive.load(), 1);
    stop_audio_host(std::move(*host));
    // After stop_audio_host returns, the plug-in is already destroyed.
    EXPECT_EQ(stats->alive.load(), 0) << "run " << run;
    EXPECT_TRUE(backend.streams().empty()) << "run " << run;
    EXPECT_TRUE(threads_back_to(threads)) << "run " << run;
  }
}

}  // namespace
}  // namespace kovra::standalone
