// ctest-labels: unit tsan
#include "platform/audio/fake_backend.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using kovra::audio::Direction;
using kovra::audio::FakeBackend;
using kovra::audio::SampleFormat;
using kovra::audio::StreamConfig;

// Collects the names of every device listed for one direction, so each test compares a single
// vector. An enumeration error becomes one entry wrapped in angle brackets, and a device whose
// name cannot be read shows as "?", so it still takes its place in the order.
std::vector<std::string> names(FakeBackend& backend, Direction direction) {
  std::vector<std::string> out;
  auto devices = backend.devices(direction);
  if (!devices) return {"<" + devices.error() + ">"};
  for (const auto& d : *devices) out.push_back(d->name().ok() ? d->name().value() : "?");
  return out;
}

// As the expected lists show, the two flags after the name select output and input, and a device
// with neither given plays only. A device with both flags appears in both lists.
TEST(FakeBackend, ListsDevicesPerDirectionInInsertionOrder) {
  FakeBackend backend;
  backend.add_device(kovra::audio::fake_stereo_device("Speakers"));
  const auto both = backend.add_device(kovra::audio::fake_stereo_device("Interface", true, true));
  backend.add_device(kovra::audio::fake_stereo_device("Mic", false, true));
  auto unnamed = kovra::audio::fake_stereo_device("hidden");
  // Only name() fails for this device; it is still enumerated, which is why the output list ends
  // in "?" and not with one entry fewer.
  unnamed.name_unreadable = true;
  backend.add_device(unnamed);

  EXPECT_EQ(names(backend, Direction::Output),
            (std::vector<std::string>{"Speakers", "Interface", "?"}));
  EXPECT_EQ(names(backend, Direction::Input), (std::vector<std::string>{"Interface", "Mic"}));

  // No device is the default until set_default names one, even when devices exist.
  EXPECT_EQ(backend.default_device(Direction::Output), nullptr);
  backend.set_default(Direction::Output, both);
  EXPECT_EQ(backend.default_device(Direction::Output)->name().value(), "Interface");

  // The scripted error applies to one direction only: the output list below still holds all three
  // devices.
  backend.set_enumeration_error(Direction::Input, "no sound server");
  EXPECT_EQ(names(backend, Direction::Input), (std::vector<std::string>{"<no sound server>"}));
  EXPECT_EQ(names(backend, Direction::Output).size(), 3u);

  // This handle is kept across the removal to show that it outlives remove_device, but every query
  // on it then fails. The removal also clears the default it held.
  auto held = backend.default_device(Direction::Output);
  backend.remove_device(both);
  EXPECT_EQ(backend.default_device(Direction::Output), nullptr);
  EXPECT_FALSE(held->name().ok());
  EXPECT_FALSE(held->default_config(Direction::Output).ok());
}

TEST(FakeBackend, ScriptedConfigurationsAndFailures) {
  FakeBackend backend;
  auto spec = kovra::audio::fake_stereo_device("Card");
  // configs_error fails only supported_configs: default_config still answers, and config_queries
  // counts the failed query.
  spec.output->configs_error = "query failed";
  spec.output->build_error = "device busy";
  const auto id = backend.add_device(spec);
  // devices() hands out owned handles, so the first one is moved out of the temporary list.
  auto device = std::move(backend.devices(Direction::Output).value().front());

  EXPECT_EQ(device->supported_configs(Direction::Output).error(), "query failed");
  EXPECT_EQ(backend.config_queries(id), 1u);
  EXPECT_EQ(device->default_config(Direction::Output)->channels, 2);
  // The card was built without the input flag, so it has no input configuration.
  EXPECT_FALSE(device->default_config(Direction::Input).ok());
  auto stream = device->build_output_stream(
      StreamConfig{2, 48000, {}}, [](std::span<float>) {}, nullptr);
  EXPECT_EQ(stream.error(), "device busy");
  // A build that fails on the scripted error is not counted as a built stream.
  EXPECT_EQ(backend.streams_built(), 0u);
}

TEST(FakeBackend, StreamsRunOnlyBetweenStartAndDestruction) {
  FakeBackend backend;
  const auto id = backend.add_device(kovra::audio::fake_stereo_device("Card", true, true));
  auto device = std::move(backend.devices(Direction::Output).value().front());
  std::vector<std::string> errors;
  auto stream = device->build_output_stream(
      StreamConfig{2, 44100, 128},
      [](std::span<float> samples) {
        // Each sample holds its own index, so the pumped output shows the sample order directly.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
      },
      [&](const std::string& message) { errors.push_back(message); });
  ASSERT_TRUE(stream.ok());
  // A stream that is built but not started gets no callback, so pump_output yields nothing.
  EXPECT_FALSE(backend.pump_output(id, 4).has_value());  // built, not started

  ASSERT_TRUE((*stream)->start().ok());
  ASSERT_EQ(backend.streams().size(), 1u);
  EXPECT_EQ(backend.streams()[0].config.buffer_frames, 128u);
  // 3 frames of 2 channels give 6 interleaved samples, numbered 0 to 5 by the callback.
  EXPECT_EQ(backend.pump_output(id, 3), (std::vector<float>{0, 1, 2, 3, 4, 5}));
  // raise_error returns true when a running stream took the message, and passes it to that
  // stream's error callback.
  EXPECT_TRUE(backend.raise_error(id, Direction::Output, "unplugged"));
  EXPECT_EQ(errors, (std::vector<std::string>{"unplugged"}));

  // Destroying the stream unregisters it, so pumping fails and streams() is empty again.
  stream->reset();
  EXPECT_FALSE(backend.pump_output(id, 3).has_value());
  EXPECT_TRUE(backend.streams().empty());

  std::size_t delivered = 0;
  auto input = device->build_input_stream(
      StreamConfig{1, 16000, {}}, SampleFormat::I16,
      [&](const kovra::audio::InputBuffer& buffer) { delivered += buffer.samples; }, nullptr);
  ASSERT_TRUE(input.ok());
  ASSERT_TRUE((*input)->start().ok());
  const std::int16_t samples[3] = {1, 2, 3};
  // The buffer is given as its data, its sample count and its format; delivered counts samples,
  // not frames.
  EXPECT_TRUE(backend.pump_input(id, {samples, 3, SampleFormat::I16}));
  EXPECT_EQ(delivered, 3u);
  // Index 0 is this input stream, because the output stream was destroyed above.
  EXPECT_EQ(backend.streams()[0].format, SampleFormat::I16);
}

// As on WASAPI's render endpoints: an input stream on a device that only plays records what it
// plays, and fails as its output side is scripted to; a device that only records has no output.
TEST(FakeBackend, InputOnAnOutputOnlyDeviceIsLoopback) {
  FakeBackend backend;
  const auto speakers = backend.add_device(kovra::audio::fake_stereo_device("Speakers"));
  auto busy = kovra::audio::fake_stereo_device("Busy");
  busy.output->start_error = "refused";
  backend.add_device(busy);
  auto sealed = kovra::audio::fake_stereo_device("Sealed");
  sealed.output->loopback_error = "no loopback here";
  backend.add_device(sealed);
  backend.add_device(kovra::audio::fake_stereo_device("Mic", false, true));
  // Outputs come in insertion order: Speakers, Busy and Sealed. Mic is input-only and is not
  // listed.
  auto outputs = backend.devices(Direction::Output).value();
  auto mic = std::move(backend.devices(Direction::Input).value().front());

  std::size_t delivered = 0;
  auto loopback = outputs[0]->build_input_stream(
      StreamConfig{2, 48000, {}}, SampleFormat::F32,
      [&](const kovra::audio::InputBuffer& buffer) { delivered += buffer.samples; }, nullptr);
  ASSERT_TRUE(loopback.ok()) << loopback.error();
  ASSERT_TRUE((*loopback)->start().ok());
  const float samples[2] = {0.5f, -0.5f};
  // Audio pumped into the speakers' id reaches the loopback input stream built on them.
  EXPECT_TRUE(backend.pump_input(speakers, {samples, 2, SampleFormat::F32}));
  EXPECT_EQ(delivered, 2u);

  auto refused = outputs[1]->build_input_stream(
      StreamConfig{2, 48000, {}}, SampleFormat::F32, [](const kovra::audio::InputBuffer&) {},
      nullptr);
  ASSERT_TRUE(refused.ok());
  // The output side's start_error lets the loopback build succeed but makes start() fail with the
  // same text.
  EXPECT_EQ((*refused)->start().error(), "refused");

  // Its output plays all the same.
  const auto input_callback = [](const kovra::audio::InputBuffer&) {};
  EXPECT_EQ(outputs[2]
                ->build_input_stream(StreamConfig{2, 48000, {}}, SampleFormat::F32, input_callback,
                                     nullptr)
                .error(),
            "no loopback here");
  EXPECT_TRUE(outputs[2]
                  ->build_output_stream(
                      StreamConfig{2, 48000, {}}, [](std::span<float>) {}, nullptr)
                  .ok());

  // A device that only records refuses an output stream.
  EXPECT_FALSE(mic->build_output_stream(
                      StreamConfig{2, 48000, {}}, [](std::span<float>) {}, nullptr)
                   .ok());
}

TEST(FakeBackend, DestructionWaitsForARunningCallback) {
  FakeBackend backend;
  const auto id = backend.add_device(kovra::audio::fake_stereo_device("Card"));
  backend.set_default(Direction::Output, id);
  auto device = backend.default_device(Direction::Output);
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  auto stream = device->build_output_stream(
      StreamConfig{2, 48000, {}},
      [&](std::span<float>) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
      },
      nullptr);
  ASSERT_TRUE(stream.ok());
  ASSERT_TRUE((*stream)->start().ok());
  // Drives the callback on another thread; the main thread spins until the callback is running.
  std::thread driver([&] { (void)backend.pump_output(id, 16); });
  while (!inside) std::this_thread::yield();
  // Destroying the stream must block until the running callback returns, so finished is already
  // true on the next line.
  stream->reset();
  EXPECT_TRUE(finished);
  driver.join();
}

}  // namespace
