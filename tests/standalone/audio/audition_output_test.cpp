// ctest-labels: integration wine
// The whole host with the recorder plug-in on the system's sound devices, against the private
// PulseAudio server of tests/env/with-pulse: a clip auditioned from the editor leaves through the
// host's output stream into the null sink, and the sink's monitor, recorded through an input
// stream of its own, hears each channel's tone at its frequency and level. wine names the sink
// and its monitor as endpoints; ALSA reaches them as its default output and input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kovra-standalone/src/audio/audio_host.hpp"
#include "kovra-standalone/src/run/editor_callbacks.hpp"
#include "platform/audio/backend.hpp"
#include "src/ui/actions/audition_controls.hpp"
#include "src/ui/editor_frame.hpp"
#include "src/ui/frame_snapshot.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/recorder_host.hpp"
#include "tests/support/tone_check.hpp"

namespace kovra::standalone {
namespace {

constexpr const char* kSink = "Null Output";
constexpr const char* kMonitor = "Monitor of Null Output";

constexpr double kSeconds = 2.0;
// A different tone on each side, so that swapped or merged channels show.
constexpr double kLeftHz = 1000.0;
constexpr double kRightHz = 1500.0;
const double kAmplitude = std::pow(10.0, -6.0 / 20.0);  // -6 dBFS

// The device named `name` when the backend lists one, else the default device.
std::unique_ptr<audio::Device> device_named_or_default(audio::Direction direction,
                                                       const std::string& name) {
  auto& backend = audio::system_backend();
  if (auto devices = backend.devices(direction)) {
    for (auto& device : *devices) {
      const auto device_name = device->name();
      if (device_name && *device_name == name) return std::move(device);
    }
  }
  return backend.default_device(direction);
}

bool lists_output(const std::string& name) {
  auto devices = audio::system_backend().devices(audio::Direction::Output);
  if (!devices) return false;
  return std::any_of(devices->begin(), devices->end(), [&](const auto& device) {
    const auto device_name = device->name();
    return device_name && *device_name == name;
  });
}

quorvane::ClipBuffer two_tone_clip(double rate) {
  quorvane::ClipBuffer clip;
  clip.channels = 2;
  clip.frames = static_cast<std::size_t>(kSeconds * rate);
  clip.sample_rate = static_cast<std::uint32_t>(rate);
  clip.source_end = clip.frames;
  for (std::size_t f = 0; f < clip.frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    clip.samples.push_back(
        static_cast<float>(kAmplitude * std::sin(2.0 * std::numbers::pi * kLeftHz * t)));
    clip.samples.push_back(
        static_cast<float>(kAmplitude * std::sin(2.0 * std::numbers::pi * kRightHz * t)));
  }
  return clip;
}

// What the monitor hears, one vector per channel, while it records.
class MonitorRecording {
 public:
  MonitorRecording() {
    auto device = device_named_or_default(audio::Direction::Input, kMonitor);
    if (!device) {
      error_ = "no input device";
      return;
    }
    const auto config = device->default_config(audio::Direction::Input);
    if (!config) {
      error_ = config.error();
      return;
    }
    channels_ = std::max<std::size_t>(config->channels, 1);
    rate_ = config->sample_rate;
    samples_.resize(static_cast<std::size_t>(8.0 * rate_) * channels_);
    auto stream = device->build_input_stream(
        audio::StreamConfig{static_cast<std::uint16_t>(channels_), config->sample_rate,
                            std::nullopt},
        audio::SampleFormat::F32,
        [this](const audio::InputBuffer& buffer) {
          const auto* in = static_cast<const float*>(buffer.data);
          const std::size_t at = filled_.load();
          const std::size_t n = std::min(buffer.samples, samples_.size() - at);
          std::copy(in, in + n, samples_.begin() + static_cast<std::ptrdiff_t>(at));
          filled_.store(at + n);
        },
        nullptr);
    if (!stream) {
      error_ = stream.error();
      return;
    }
    stream_ = std::move(*stream);
    if (const auto started = stream_->start(); !started) error_ = started.error();
  }

  const std::string& error() const { return error_; }
  double rate() const { return rate_; }

  // Stops recording; channel c of what was heard (the first channel stands in for a second
  // one on a mono device).
  std::vector<float> stop_and_take(std::size_t c) {
    stream_.reset();
    c = std::min(c, channels_ - 1);
    std::vector<float> channel;
    for (std::size_t i = c; i < filled_.load(); i += channels_) channel.push_back(samples_[i]);
    return channel;
  }

 private:
  std::string error_;
  std::size_t channels_ = 1;
  double rate_ = 48000.0;
  std::vector<float> samples_;
  std::atomic<std::size_t> filled_{0};
  std::unique_ptr<audio::Stream> stream_;
};

// The tone between `from_hz` and `to_hz` in the half-second window of [first, first + length)
// where it is strongest: under load the sound server and wine's audio threads drop a stretch
// now and then, and a window with a hole in it only measures weaker.
test::TonePeak cleanest_window(const std::vector<float>& mono, double rate, std::size_t first,
                               std::size_t length, double from_hz, double to_hz) {
  const auto window = static_cast<std::size_t>(0.5 * rate);
  const auto step = static_cast<std::size_t>(0.1 * rate);
  test::TonePeak best;
  for (std::size_t at = first; at + window <= first + length && at + window <= mono.size();
       at += step) {
    const std::vector<float> part(mono.begin() + static_cast<std::ptrdiff_t>(at),
                                  mono.begin() + static_cast<std::ptrdiff_t>(at + window));
    const test::TonePeak peak = test::strongest_tone(part, rate, from_hz, to_hz, 1.0);
    if (peak.amplitude > best.amplitude) best = peak;
  }
  return best;
}

TEST(AuditionOutput, TheAuditionedClipPlaysThroughTheOutputStream) {
  MonitorRecording monitor;
  ASSERT_EQ(monitor.error(), "");

  HostSettings options;
  if (lists_output(kSink)) options.output = kSink;
  // Nothing comes in, so the sink carries the audition alone.
  options.capture_source = CaptureSource::Off;
  options.output_enabled = true;
  auto host = start_audio(options, test::recorder_type(), audio::system_backend());
  ASSERT_TRUE(host) << host.error();
  ASSERT_TRUE(host->speaker->output_audible());

  // PLAY in the editor, as the window's button does it.
  const auto params = test::recorder_params(*host);
  quorvane::EditorState state = quorvane::open_editor_state(params);
  const EditorContext context =
      build_editor_context(host->plugin, host->transport, host->editor_messages,
                           std::make_shared<std::atomic<std::uint64_t>>(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  quorvane::install_clip(state, two_tone_clip(host->sample_rate));
  quorvane::action_toggle_audition(state, context.callbacks.get(),
                                   quorvane::take_frame_snapshot(*params->shared));
  EXPECT_EQ(state.status, "auditioning from beginning");
  const auto playing = [&] {
    return quorvane::take_frame_snapshot(*params->shared).audition_valid;
  };
  EXPECT_TRUE(test::eventually(playing, std::chrono::seconds(5))) << "the voice starts";
  EXPECT_TRUE(test::eventually([&] { return !playing(); }, std::chrono::seconds(10)))
      << "the voice reaches the clip's end";
  // What the server still holds reaches the monitor.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop_audio_host(std::move(*host));

  const double rate = monitor.rate();
  const std::vector<float> left = monitor.stop_and_take(0);
  const std::vector<float> right = monitor.stop_and_take(1);
  const test::ToneReport tone = test::analyse_tone(left, rate, kLeftHz);
  EXPECT_NEAR(static_cast<double>(tone.length) / rate, kSeconds, 0.25) << "the clip played whole";
  const struct {
    const char* side;
    const std::vector<float>& heard;
    double hz;
  } sides[] = {{"left", left, kLeftHz}, {"right", right, kRightHz}};
  for (const auto& side : sides) {
    const test::TonePeak peak = cleanest_window(side.heard, rate, tone.first, tone.length,
                                                side.hz - 100.0, side.hz + 100.0);
    EXPECT_NEAR(peak.frequency, side.hz, side.hz * 0.01) << side.side;
    EXPECT_NEAR(20.0 * std::log10(std::max(peak.amplitude, 1e-9)), 20.0 * std::log10(kAmplitude),
                1.0)
        << side.side << " amplitude " << peak.amplitude;
  }
}

}  // namespace
}  // namespace kovra::standalone
