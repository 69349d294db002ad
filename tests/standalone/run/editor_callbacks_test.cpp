// The editor's host callbacks of the standalone host over the real recorder plug-in.
#include "kovra-standalone/src/run/editor_callbacks.hpp"

#include <gtest/gtest.h>

#include "kovra-standalone/src/audio/recording_fault.hpp"
#include "src/params.hpp"
#include "src/plugin_instance.hpp"

namespace kovra::standalone {
namespace {

// Holds one real recorder instance and the shared transport, message queue and pending-resize
// cells, then builds the editor context over them. Members initialise in declaration order, so the
// four cells exist before build_editor_context reads them, and host refers into context, so it
// must stay declared after it.
struct Fixture {
  std::shared_ptr<PluginCell> plugin =
      std::make_shared<PluginCell>(quorvane::new_recorder_instance());
  std::shared_ptr<TransportState> transport = std::make_shared<TransportState>();
  std::shared_ptr<EditorMessageQueue> messages = std::make_shared<EditorMessageQueue>();
  std::shared_ptr<std::atomic<std::uint64_t>> pending =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  EditorContext context = build_editor_context(plugin, transport, messages, pending);
  const HostCallbacks& host = *context.callbacks;

  // Takes the plug-in lock only long enough to reach the recorder behind the instance; the guard
  // is released on return, so later meter writes through the returned reference run with the lock
  // free. The dynamic_cast on a reference throws std::bad_cast if the cell holds another instance
  // type.
  quorvane::RecorderPlugin& recorder() {
    auto guard = plugin->lock();
    return dynamic_cast<quorvane::RecorderInstance&>(**guard).plugin();
  }
};

// A request with a zero dimension is refused and leaves the pending cell untouched. Each accepted
// request overwrites the cell, so only the latest size waits for the window.
TEST(EditorCallbacks, ResizeRequestsNeedBothDimensionsAndTheLastOneWins) {
  Fixture f;
  EXPECT_FALSE(host_request_resize(f.host, 0, 600));
  EXPECT_EQ(f.pending->load(), 0u);
  EXPECT_TRUE(host_request_resize(f.host, 700, 500));
  EXPECT_TRUE(host_request_resize(f.host, 800, 600));
  // The pending cell packs width into the high 32 bits and height into the low 32: 800 × 2^32 +
  // 600, so the earlier 700 × 500 is gone.
  EXPECT_EQ(f.pending->load(), 800 * 4294967296ull + 600);
}

// Meter ids begin at 0x1000000 and address slots 0 to 255, so 0x1000000 + 255 reads slot 255. One
// past either end reads 0.0.
TEST(EditorCallbacks, MetersAreReadOnlyWhenThePluginLockIsFree) {
  Fixture f;
  f.recorder().meters->slots[0] = 0.5f;
  f.recorder().meters->slots[255] = 0.25f;
  EXPECT_EQ(host_meter_value(f.host, 0x1000000), 0.5f);
  EXPECT_EQ(host_meter_value(f.host, 0x1000000 + 255), 0.25f);
  EXPECT_EQ(host_meter_value(f.host, 0x1000000 + 256), 0.0f);
  EXPECT_EQ(host_meter_value(f.host, 0x1000000 - 1), 0.0f);
  // With the plug-in lock held here, the callback does not wait for it and answers 0.0 instead of
  // the stored 0.5.
  auto held = f.plugin->lock();
  EXPECT_EQ(host_meter_value(f.host, 0x1000000), 0.0f);
}

TEST(EditorCallbacks, ParametersAndTransport) {
  Fixture f;
  // Normalised values outside 0..1 are clamped: 1.15 reads back as the plain maximum 4.0, and -0.1
  // as 0.0, which formats as "1 min".
  host_set_normalized(f.host, quorvane::kBufferLengthId, 1.15);
  EXPECT_EQ(host_get_plain(f.host, quorvane::kBufferLengthId), 4.0);
  host_set_normalized(f.host, quorvane::kBufferLengthId, -0.1);
  EXPECT_EQ(host_get_plain(f.host, quorvane::kBufferLengthId), 0.0);
  EXPECT_EQ(host_format_value(f.host, quorvane::kBufferLengthId), "1 min");
  // An unknown parameter id reads as zero and formats as empty text rather than failing.
  EXPECT_EQ(host_get_plain(f.host, 99), 0.0);
  EXPECT_EQ(host_get_normalized(f.host, 99), 0.0);
  EXPECT_EQ(host_format_value(f.host, 99), "");
  EXPECT_TRUE(host_read_record(f.host).empty());
  ASSERT_NE(f.context.extra, nullptr) << "the recorder's task channels";

  // The queue keeps only the newest message: {1} is replaced by {2, 3}, and a second take finds
  // nothing.
  host_post_message(f.host, {1});
  host_post_message(f.host, {2, 3});
  EXPECT_EQ(f.messages->take(), (std::vector<std::uint8_t>{2, 3}));
  EXPECT_FALSE(f.messages->take());

  // Tempo defaults to 120 bpm. 96000 frames at 48000 Hz is 2 seconds, and 2 seconds at two beats
  // per second is 4 beats.
  f.transport->sample_rate = 48000;
  f.transport->position_frames = 96000;
  const TransportInfo t = host_transport(f.host);
  EXPECT_EQ(t.tempo, 120.0);
  EXPECT_EQ(t.position_beats, 4.0);
  EXPECT_EQ(t.position_seconds, 2.0);
  EXPECT_EQ(t.position_samples, 96000);
}

// The editor learns why nothing (or silence) is recorded from the host's status record: the
// output stream's fault and the capture side's, read without waiting for the plug-in lock (which
// the output callback holds for every block).
TEST(EditorCallbacks, TheStatusRecordSaysWhyNothingIsRecorded) {
  // These are the two cells the fault reader reads: the output stream's fault text and the capture
  // side's status, failed source, last error and losses.
  auto output_fault = std::make_shared<DeviceNameCell>();
  auto capture = std::make_shared<CaptureCells>();
  Fixture f;
  // A second context is built with the fault reader; the fixture's own context has none, which is
  // why its record reads empty.
  const EditorContext context = build_editor_context(f.plugin, f.transport, f.messages, f.pending,
                                                     recording_fault_reader(output_fault, capture));
  const auto record = [&] {
    const std::vector<std::uint8_t> bytes = host_read_record(*context.callbacks);
    return std::string(bytes.begin(), bytes.end());
  };
  using enum CaptureSource;
  // Each case sets every input, the output fault text, the capture status, the failed source and
  // the capture error, so no case depends on what the one before it left behind.
  const struct {
    std::optional<std::string> output;
    CaptureStatus status;
    CaptureSource failed;
    std::optional<std::string> capture_error;
    const char* expected;
  } cases[] = {
      {std::nullopt, CaptureStatus::Active, Off, std::nullopt, ""},
      {std::nullopt, CaptureStatus::Starting, Off, std::nullopt, ""},  // a switch in progress
      {std::nullopt, CaptureStatus::Off, Off, std::nullopt, ""},
      // One line that leads with what failed, in a few words; the whole error after it.
      {std::nullopt, CaptureStatus::Error, DeviceInput, "no input device available",
       "audio input failed: no input device available"},
      {std::nullopt, CaptureStatus::Error, DeviceInput,
       "could not build input stream: device 'hw:1' could not be prepared: busy",
       "audio input failed: the input device cannot be opened\n\n"
       "could not build input stream: device 'hw:1' could not be prepared: busy"},
      {std::nullopt, CaptureStatus::Error, DesktopOutput,
       "could not start WASAPI loopback capture: 'PulseAudio' refused the stream: the device does "
       "not work in this direction (here, no recording of what it plays)",
       "desktop capture failed: the output device cannot be recorded\n\n"
       "could not start WASAPI loopback capture: 'PulseAudio' refused the stream: the device does "
       "not work in this direction (here, no recording of what it plays)"},
      {std::nullopt, CaptureStatus::Error, DesktopOutput,
       "no audio output device is available for desktop capture",
       "desktop capture failed: there is no output device\n\n"
       "no audio output device is available for desktop capture"},
      {std::nullopt, CaptureStatus::Error, DesktopOutput,
       "PulseAudio or pipewire-pulse is not reachable",
       "desktop capture failed: the sound server is not reachable\n\n"
       "PulseAudio or pipewire-pulse is not reachable"},
      {std::nullopt, CaptureStatus::Error, DesktopOutput, "capture worker is not running",
       "desktop capture failed: capture worker is not running"},
      {std::nullopt, CaptureStatus::Starting, DesktopOutput, "Connection refused",
       "desktop capture stopped: reopening it every second\n\nConnection refused"},
      {"output stream stopped (gone); reopening it every second", CaptureStatus::Starting,
       DeviceInput, "Connection refused",
       "not recording: output stream stopped (gone); reopening it every second; audio input "
       "stopped: reopening it every second\n\nConnection refused"},
  };
  // The lock stays held through every case below, so each record is produced without the plug-in
  // lock.
  auto held = f.plugin->lock();  // the audio side is busy: the record is answered all the same
  for (const auto& c : cases) {
    set_text_cell(*output_fault, c.output);
    capture->status.store(c.status);
    capture->failed_source.store(c.failed);
    set_text_cell(capture->last_error, c.capture_error);
    EXPECT_EQ(record(), c.expected);
  }

  // Captured audio that was lost is the second line, whether or not a fault holds now; the
  // fault's detail comes after it.
  set_text_cell(*output_fault, std::nullopt);
  capture->status.store(CaptureStatus::Active);
  // 960 frames at 48000 Hz is 20 ms. With no fault, the record's first line is empty and the loss
  // line follows after a newline.
  set_text_cell(capture->losses, capture_loss_detail(960, 2, 48000.0));
  EXPECT_EQ(record(),
            "\ncaptured audio was lost: 2 overruns of the capture source, 20 ms dropped while "
            "the audio output fell behind");
  // The failed source is still DeviceInput from the table's last row. Its short reason leads, the
  // loss line comes second, and the error detail "gone" comes last.
  capture->status.store(CaptureStatus::Error);
  set_text_cell(capture->last_error, std::string("gone"));
  EXPECT_EQ(record(),
            "audio input failed: the input device cannot be opened\ncaptured audio was lost: 2 "
            "overruns of the capture source, 20 ms dropped while the audio output fell behind\n"
            "gone");
}

// Milliseconds round up: a single frame at 48000 Hz, about 0.02 ms, is reported as 1 ms. A count
// of one takes the singular "overrun", and zero losses give empty text.
TEST(CaptureLossDetail, NamesWhatWasLostRoundingUp) {
  EXPECT_EQ(capture_loss_detail(0, 0, 48000.0), "");
  EXPECT_EQ(capture_loss_detail(0, 1, 48000.0), "1 overrun of the capture source");
  EXPECT_EQ(capture_loss_detail(1, 0, 48000.0), "1 ms dropped while the audio output fell behind");
  EXPECT_EQ(capture_loss_detail(48000, 3, 48000.0),
            "3 overruns of the capture source, 1000 ms dropped while the audio output fell behind");
}

}  // namespace
}  // namespace kovra::standalone
