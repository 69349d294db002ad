// ctest-labels: unit tsan
#include "kovra-standalone/src/audio/output_worker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kovra-standalone/src/capture/capture_control.hpp"
#include "platform/audio/fake_backend.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/output_handles.hpp"
#include "tests/support/test_plugin.hpp"

namespace kovra::standalone {
namespace {

using audio::FakeBackend;
using test::eventually;
using test::TestPlugin;
using test::TestPluginStats;

// What the capture side was told.
struct Notices {
  // Guards all three fields, since the hooks run on the worker thread while the test thread reads
  // them through the accessors below.
  std::mutex mutex;
  int switched = 0;
  std::optional<std::string> last_wanted;  // the device the last switch asked for
  std::vector<std::string> stopped;

  // The first hook counts a successful switch and keeps the device it asked for (nullopt for the
  // default); the second keeps each message the capture side is told when it must stop. Both
  // capture `this`, so the worker must be joined before this object goes, which TearDown does.
  CaptureNotices hooks() {
    return {[this](const std::optional<std::string>& wanted) {
              const std::lock_guard lock(mutex);
              ++switched;
              last_wanted = wanted;
            },
            [this](const std::string& message) {
              const std::lock_guard lock(mutex);
              stopped.push_back(message);
            }};
  }
  // Each accessor copies under the lock, so a test never reads a field mid-write.
  int switches() {
    const std::lock_guard lock(mutex);
    return switched;
  }
  std::optional<std::string> wanted() {
    const std::lock_guard lock(mutex);
    return last_wanted;
  }
  std::vector<std::string> stops() {
    const std::lock_guard lock(mutex);
    return stopped;
  }
};

class OutputWorkerTest : public ::testing::Test {
 protected:
  // Speakers get an extra one-channel range (used by the bus-layout test) and stay the default
  // device; Headphones allow blocks up to 8192, which the device-switch test expects to be
  // prepared for.
  void SetUp() override {
    audio::FakeDeviceSpec speakers_spec = audio::fake_stereo_device("Speakers");
    speakers_spec.output->configs.push_back(
        audio::SupportedConfigRange{1, 8000, 192000, audio::BufferSizeRange{16, 4096}});
    speakers = backend.add_device(speakers_spec);
    audio::FakeDeviceSpec phones_spec = audio::fake_stereo_device("Headphones");
    phones_spec.output->default_config->buffer_size = audio::BufferSizeRange{16, 8192};
    headphones = backend.add_device(phones_spec);
    backend.set_default(audio::Direction::Output, speakers);
    // The plug-in shares `stats` with the fixture, so counts stay readable after `handles` owns
    // the plug-in.
    handles = test::make_output_handles(std::make_unique<TestPlugin>(stats));
  }

  // Joins the worker even when a test fails early; a joinable std::thread destroyed unjoined would
  // terminate the run.
  void TearDown() override { stop(); }

  void start() {
    // The worker owns the command receiver and report sender; the fixture keeps the other ends.
    auto [command_tx, command_rx] = make_channel<OutputCommand>();
    auto [report_tx, report_rx] = make_channel<OutputReport>();
    commands = std::move(command_tx);
    report = std::move(report_rx);
    // The worker gets a weak handle to the command sender for `stream_failures`, so stream
    // failures come back as commands like the OutputStreamFailed sent later. The 50 ms reopen
    // interval lets several reopens fail within the reopen test's 300 ms sleep.
    OutputWorkerContext context{.backend = &backend,
                                .handles = handles,
                                .capture = notices.hooks(),
                                .current_device_name = name_cell,
                                .bus_layout_index = layout_index,
                                .max_block = max_block,
                                .bus_layouts = test::stereo_and_mono_layouts(),
                                .stream_failures = commands.weak(),
                                .reopen_interval = std::chrono::milliseconds(50),
                                .stream_fault = fault_cell};
    // A first stream on the default device (nullopt), as the SwitchDevice{} test also relies on,
    // with two channels at 48000.
    StreamRequest first{std::nullopt,
                        OutputSettings{2, 48000, std::nullopt},
                        audio::SampleFormat::F32,
                        48000.0,
                        2,
                        2};
    // The worker runs until its command channel closes or setup ends it.
    worker = std::thread(
        output_worker_main,
        OutputWorkerArgs{std::move(command_rx), std::move(report_tx), std::move(context), first});
  }

  // Closes the command channel and waits for the worker to end.
  void stop() {
    // Dropping the fixture's sender closes the channel, which ends the worker's loop; a second
    // call finds the thread already joined.
    commands.reset();
    if (worker.joinable()) worker.join();
  }

  // Empty when the worker ended without reporting; otherwise the inner optional holds an error
  // text, and an empty inner value means the stream opened.
  std::optional<OutputReport> first_report() { return report.recv(); }

  // Waits until `n` streams have been built in all.
  bool built(std::size_t n) {
    // `streams_built` counts every stream ever built, not the live ones, so it only grows.
    return eventually([&] { return backend.streams_built() >= n; });
  }

  FakeBackend backend;
  audio::FakeDeviceId speakers = 0, headphones = 0;
  std::shared_ptr<TestPluginStats> stats = std::make_shared<TestPluginStats>();
  OutputHandles handles;
  Notices notices;
  // The worker writes the open device's name here.
  std::shared_ptr<DeviceNameCell> name_cell = std::make_shared<DeviceNameCell>();
  // Why no stream runs, as the editor's status record reads it.
  std::shared_ptr<DeviceNameCell> fault_cell = std::make_shared<DeviceNameCell>();
  // Nullopt while a stream runs; otherwise the reason none does.
  std::optional<std::string> fault() { return read_text_cell(*fault_cell); }
  // Index into `stereo_and_mono_layouts()`; the worker stores the layout it switched to.
  std::shared_ptr<std::atomic<std::size_t>> layout_index =
      std::make_shared<std::atomic<std::size_t>>(0);
  // Starts at 4096, the Speakers' largest block, so the first stream needs no fresh prepare.
  std::shared_ptr<std::atomic<std::uint64_t>> max_block =
      std::make_shared<std::atomic<std::uint64_t>>(4096);
  ChannelSender<OutputCommand> commands;
  ChannelReceiver<OutputReport> report;
  std::thread worker;
};

TEST_F(OutputWorkerTest, ReportsTheFirstStreamAndDropsItWhenTheCommandsClose) {
  start();
  const auto first = first_report();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->has_value()) << **first;
  ASSERT_EQ(backend.streams().size(), 1u);
  EXPECT_EQ(*name_cell->lock(), "Speakers");
  // Zero because the Speakers' 4096 matches the start value of `max_block`.
  EXPECT_EQ(stats->prepares.load(), 0);  // start-up already prepared for 4096
  stop();
  EXPECT_TRUE(backend.streams().empty());
}

TEST_F(OutputWorkerTest, DeviceSwitchMovesTheStreamAndPreparesForLongerBlocks) {
  start();
  (void)first_report();
  // "phone" only has to match, and picks Headphones.
  commands.send(SwitchDevice{"phone"});
  ASSERT_TRUE(eventually([&] { return notices.switches() == 1; }));
  EXPECT_EQ(notices.wanted(), "phone");
  const auto streams = backend.streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].device, headphones);
  EXPECT_EQ(*name_cell->lock(), "Headphones");
  // Headphones allow 8192-frame blocks, so the plug-in is prepared again once, for 8192.
  EXPECT_EQ(max_block->load(), 8192u);
  EXPECT_EQ(stats->prepares.load(), 1);
  EXPECT_EQ(stats->last_max_block.load(), 8192u);
  // `pump_output` gives nullopt for a device with no running stream, so only Headphones play now.
  EXPECT_TRUE(backend.pump_output(headphones, 16).has_value());
  EXPECT_FALSE(backend.pump_output(speakers, 16).has_value());
}

TEST_F(OutputWorkerTest, AFailedDeviceSwitchLeavesTheOutputSilentAndStopsDesktopCapture) {
  start();
  (void)first_report();
  ::testing::internal::CaptureStderr();
  // A failed switch leaves no stream at all, tells capture to stop, and records the fault, but
  // counts no switch.
  commands.send(SwitchDevice{"nowhere"});
  ASSERT_TRUE(eventually([&] { return notices.stops().size() == 1; }));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "output device switch failed: no output device matching 'nowhere'\n");
  EXPECT_EQ(notices.stops()[0],
            "Desktop Audio stopped because the output device could not be opened: no output "
            "device matching 'nowhere'");
  EXPECT_TRUE(backend.streams().empty());
  EXPECT_EQ(notices.switches(), 0);
  EXPECT_EQ(fault(), "output device switch failed: no output device matching 'nowhere'");

  // An empty SwitchDevice goes back to the default device, and success clears the fault.
  commands.send(SwitchDevice{});  // back to the default device
  ASSERT_TRUE(eventually([&] { return notices.switches() == 1; }));
  EXPECT_EQ(notices.wanted(), std::nullopt);
  EXPECT_EQ(fault(), std::nullopt);
  ASSERT_EQ(backend.streams().size(), 1u);
  EXPECT_EQ(backend.streams()[0].device, speakers);
}

TEST_F(OutputWorkerTest, AStreamThatStopsIsReopenedUntilItRunsAgain) {
  start();
  const auto first = first_report();
  ASSERT_TRUE(first.has_value() && !first->has_value());
  const audio::FakeDeviceSpec working = audio::fake_stereo_device("Speakers");
  audio::FakeDeviceSpec gone = working;
  gone.output->build_error = "Connection refused";
  // From now on every build on Speakers fails, so reopens keep failing until the working spec
  // returns.
  backend.replace_device(speakers, gone);

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(backend.raise_error(speakers, audio::Direction::Output, "Input/output error"));
  ASSERT_TRUE(eventually([&] { return backend.streams().empty(); }));
  // Several tries fail while the server is away; none of them says so again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Still one: the failed builds are not counted.
  EXPECT_EQ(backend.streams_built(), 1u);
  EXPECT_EQ(fault(), "output stream stopped (Input/output error); reopening it every second");
  backend.replace_device(speakers, working);
  ASSERT_TRUE(built(2));
  ASSERT_TRUE(eventually([&] { return backend.streams().size() == 1; }));
  EXPECT_TRUE(backend.streams()[0].started);
  const std::uint64_t before = stats->frames_processed.load();
  ASSERT_TRUE(backend.pump_output(speakers, 64).has_value());
  EXPECT_GT(stats->frames_processed.load(), before) << "the new stream drives the plug-in";
  // The worker serves in order: once a later command's stream exists, the reopen said its line.
  ASSERT_TRUE(commands.send(SwitchBusLayout{0}));
  ASSERT_TRUE(built(3));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Audio error: Input/output error\n"
            "output stream stopped (Input/output error); reopening it every second\n"
            "output stream running again\n");
  EXPECT_EQ(fault(), std::nullopt);

  // A report from a stream that has since been replaced changes nothing.
  ASSERT_TRUE(commands.send(OutputStreamFailed{2, "late"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(backend.streams_built(), 3u);
}

TEST_F(OutputWorkerTest, BusLayoutSwitchesRebuildTheStreamWithTheLayoutsChannels) {
  start();
  (void)first_report();
  commands.send(SwitchBusLayout{1});
  ASSERT_TRUE(built(2));
  ASSERT_TRUE(eventually([&] { return layout_index->load() == 1; }));
  ASSERT_EQ(backend.streams().size(), 1u);
  // Layout 1 is mono, and the Speakers' extra range is what offers one channel.
  EXPECT_EQ(backend.streams()[0].config.channels, 1);  // the device offers one channel
  // The test plug-in writes 0.125 on its first output; one device channel plays just that.
  EXPECT_EQ(*backend.pump_output(speakers, 4), (std::vector<float>(4, 0.125f)));

  // Past the end of the list: no plug-in channels at all, and the device plays silence.
  commands.send(SwitchBusLayout{9});
  ASSERT_TRUE(eventually([&] { return layout_index->load() == 9; }));
  EXPECT_EQ(*backend.pump_output(speakers, 4), (std::vector<float>(4, 0.0f)));
  // Locking from the test thread is safe here: with no pump running, the callback never contends
  // for it.
  auto guard = handles.plugin->lock();
  const auto& chunks = dynamic_cast<TestPlugin&>(**guard).chunks;
  // One chunk per pump: the first at layout 1, the second at index 9.
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].inputs, 0u);
  EXPECT_EQ(chunks[1].outputs, 0u);
}

TEST_F(OutputWorkerTest, BusLayoutSwitchWithoutAnyDeviceChangesNothing) {
  start();
  (void)first_report();
  // With no device and no default, the layout switch has nothing to rebuild on.
  backend.remove_device(speakers);
  backend.set_default(audio::Direction::Output, std::nullopt);
  ::testing::internal::CaptureStderr();
  commands.send(SwitchBusLayout{1});
  // Waiting for this switch waits for the layout command too, since commands are served in order.
  commands.send(SwitchDevice{"phone"});  // handled only after the layout switch
  ASSERT_TRUE(eventually([&] { return notices.switches() == 1; }));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "bus-layout: no output device\n");
  // The failed switch keeps the stored index and the stream's two channels.
  EXPECT_EQ(layout_index->load(), 0u);
  EXPECT_EQ(backend.streams()[0].config.channels, 2);
}

TEST_F(OutputWorkerTest, APoisonedPluginLockEndsTheWorkerWithoutAReport) {
  // Throwing while the guard is held poisons the lock.
  try {
    auto guard = handles.plugin->lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(handles.plugin->is_poisoned());
  ::testing::internal::CaptureStderr();
  start();
  // The worker ends at setup without sending a report, so `recv` yields nothing.
  EXPECT_FALSE(first_report().has_value());
  stop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "plugin mutex poisoned at audio setup\n");
  EXPECT_TRUE(backend.streams().empty());
}

}  // namespace
}  // namespace kovra::standalone
