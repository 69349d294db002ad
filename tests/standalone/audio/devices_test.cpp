/*
 * Tests the device helpers against a fake backend that each test fills with devices, defaults and
 * injected failures. Matching takes an exact byte-for-byte name first, then the first name that
 * contains the text ignoring case, within one direction only. Unreadable names are never matched,
 * and a failed enumeration gives nothing. The listing prints an Output and an Input section and
 * marks every line that carries the default's name. Output-config fitting checks the wanted
 * channel count and rate against the device's supported ranges separately, warns when it keeps the
 * device's value, and counts how often the backend was queried.
 */
#include "kovra-standalone/src/base/devices.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/audio/fake_backend.hpp"

namespace {

using kovra::audio::BufferSizeRange;
using kovra::audio::DeviceConfig;
using kovra::audio::Direction;
using kovra::audio::FakeBackend;
using kovra::audio::FakeDeviceSpec;
using kovra::audio::SampleFormat;
using kovra::audio::SupportedConfigRange;
using kovra::standalone::format_device_list;
using kovra::standalone::match_device;
using kovra::standalone::reconcile_output_config;

// A fake stereo device that is output-only unless the flags say otherwise; `named("Mic", false,
// true)` gives an input-only device.
FakeDeviceSpec named(std::string name, bool output = true, bool input = false) {
  return kovra::audio::fake_stereo_device(std::move(name), output, input);
}

// The name is stored, but reading it fails, so the matching and listing code has to skip this
// device.
FakeDeviceSpec unreadable(std::string name) {
  FakeDeviceSpec spec = named(std::move(name));
  spec.name_unreadable = true;
  return spec;
}

std::string matched(FakeBackend& backend, std::string_view wanted,
                    kovra::audio::Direction direction = kovra::audio::Direction::Output) {
  auto device = match_device(backend, wanted, direction);
  return device ? device->name().value() : "<none>";
}

// The unreadable "secret hdmi" is added first, so the "secret" and "hdmi" cases can show that an
// unreadable name is skipped and that a later exact name beats an earlier partial one. Index 1,
// the Built-in device, is the output default.
TEST(DeviceMatching, ExactNameFirstElseFirstDeviceWhoseNameContainsTheTextIgnoringCase) {
  FakeBackend backend;
  backend.add_device(unreadable("secret hdmi"));
  backend.add_device(named("Built-in Audio Analog Stereo"));
  backend.add_device(named("HDMI Output 2"));
  backend.add_device(named("hdmi"));
  backend.add_device(named("ÜBER INTERFACE ΟΔΟΣ"));
  backend.add_device(named("Speakers (USB)"));
  backend.add_device(named("Speakers"));
  const auto microphone = backend.add_device(named("USB Microphone", false, true));
  backend.set_default(Direction::Output, 1);
  backend.set_default(Direction::Input, microphone);

  struct Case {
    std::string wanted;
    std::string expected;
  };
  const Case cases[] = {
      {"hdmi", "hdmi"},           // an exact name wins over an earlier name that contains it
      {"HDMI", "HDMI Output 2"},  // exact means byte for byte: the rest match by case-folding
      {"Speakers", "Speakers"},   // a name picked from the list reaches its own device
      {"speakers", "Speakers (USB)"},
      {"Speakers (USB)", "Speakers (USB)"},
      {"HdMi OUT", "HDMI Output 2"},
      {"", "Built-in Audio Analog Stereo"},  // the first readable name
      {"über", "ÜBER INTERFACE ΟΔΟΣ"},
      {"ÜBER", "ÜBER INTERFACE ΟΔΟΣ"},
      {"οδος", "ÜBER INTERFACE ΟΔΟΣ"},  // word-final sigma on both sides
      {"nothing like it", "<none>"},    // never the default instead
      {"secret", "<none>"},             // unreadable names are never matched
      {"microphone", "<none>"},         // wrong direction
  };
  for (const auto& c : cases) EXPECT_EQ(matched(backend, c.wanted), c.expected) << c.wanted;
  EXPECT_EQ(matched(backend, "usb", kovra::audio::Direction::Input), "USB Microphone");

  // With output enumeration failing, even an exact name finds nothing: there is no fallback to the
  // default device.
  backend.set_enumeration_error(Direction::Output, "server gone");
  EXPECT_EQ(matched(backend, "hdmi"), "<none>");
  EXPECT_EQ(matched(backend, "Speakers"), "<none>");
}

// Both "Speakers" lines are marked because the default is marked by name, and the unreadable
// device gets no line. Once the input default is cleared, "Mic" loses its mark, while failed
// output enumeration leaves only the section header.
TEST(DeviceListing, PrintsBothSectionsAndMarksEveryDefaultNamedLine) {
  FakeBackend backend;
  const auto first = backend.add_device(named("Speakers"));
  backend.add_device(unreadable("hidden"));
  backend.add_device(named("Speakers"));
  backend.add_device(named("Headphones"));
  const auto mic = backend.add_device(named("Mic", false, true));
  backend.set_default(Direction::Output, first);
  backend.set_default(Direction::Input, mic);
  EXPECT_EQ(format_device_list(backend),
            "Audio devices\n"
            "Output:\n"
            "  Speakers (default)\n"
            "  Speakers (default)\n"
            "  Headphones\n"
            "Input:\n"
            "  Mic (default)\n");

  backend.set_enumeration_error(Direction::Output, "no server");
  backend.set_default(Direction::Input, std::nullopt);
  EXPECT_EQ(format_device_list(backend), "Audio devices\nOutput:\nInput:\n  Mic\n");

  FakeBackend empty;
  EXPECT_EQ(format_device_list(empty), "Audio devices\nOutput:\nInput:\n");
}

// When the default's name can't be read, no listed name is marked, even though a readable device
// follows it.
TEST(DeviceListing, DefaultWithAnUnreadableNameMarksNothing) {
  FakeBackend backend;
  const auto hidden = backend.add_device(unreadable("x"));
  backend.add_device(named("Speakers"));
  backend.set_default(Direction::Output, hidden);
  const auto names = kovra::standalone::enumerate_devices(backend, kovra::audio::Direction::Output);
  EXPECT_FALSE(names.default_name.has_value());
  EXPECT_EQ(names.names, std::vector<std::string>{"Speakers"});
}

// Every range offers buffers of 64 to 4096 frames; only the channel count, the rates and the
// format vary from case to case.
SupportedConfigRange range(std::uint16_t channels, std::uint32_t min_rate, std::uint32_t max_rate,
                           SampleFormat format = SampleFormat::F32) {
  return {channels, min_rate, max_rate, BufferSizeRange{64, 4096}, format};
}

// Each case makes one backend query per value it has to fit. No query is made when no count is
// wanted or the wanted count equals the default. A channel count is accepted from any range,
// whatever that range's rate or format: 1 channel is found only at 8000 Hz in I16, yet it is taken
// at 48000. In the same way, 192000 Hz is found only on the 6-channel range. A failed channel
// query warns, but a failed rate query falls back to the default silently.
TEST(OutputConfigFitting, ChannelsAndRateAreCheckedIndependently) {
  struct Case {
    const char* what;
    std::uint16_t default_channels;
    std::vector<SupportedConfigRange> ranges;
    bool query_fails;
    std::optional<std::uint16_t> wanted;
    std::optional<std::uint32_t> rate;
    std::uint16_t channels;
    std::uint32_t sample_rate;
    std::vector<std::string> warnings;
    std::size_t queries;
  };
  const std::vector<SupportedConfigRange> stereo = {range(2, 44100, 96000)};
  const std::vector<SupportedConfigRange> eight_only = {range(8, 48000, 48000)};
  const std::vector<SupportedConfigRange> mixed = {
      range(2, 48000, 48000), range(1, 8000, 8000, SampleFormat::I16), range(6, 192000, 192000)};
  const Case cases[] = {
      {"layout equals the default", 2, stereo, false, 2, std::nullopt, 2, 48000, {}, 0},
      {"no layout count", 2, stereo, false, std::nullopt, std::nullopt, 2, 48000, {}, 0},
      {"stereo layout, 8-channel device",
       8,
       eight_only,
       false,
       2,
       std::nullopt,
       8,
       48000,
       {"bus-layout: device doesn't offer 2 output channels; keeping the 8-channel device stream "
        "and mapping the plugin's output onto it"},
       1},
      {"count offered at another rate and format",
       2,
       mixed,
       false,
       1,
       std::nullopt,
       1,
       48000,
       {},
       1},
      {"channel query fails",
       2,
       stereo,
       true,
       4,
       std::nullopt,
       2,
       48000,
       {"bus-layout: device doesn't offer 4 output channels; keeping the 2-channel device stream "
        "and mapping the plugin's output onto it"},
       1},
      {"rate inside a range", 2, stereo, false, std::nullopt, 44100, 2, 44100, {}, 1},
      {"rate offered only at another channel count",
       2,
       mixed,
       false,
       std::nullopt,
       192000,
       2,
       192000,
       {},
       1},
      {"rate outside every range",
       2,
       eight_only,
       false,
       std::nullopt,
       44100,
       2,
       48000,
       {"sample rate 44100 Hz not supported; using device default 48000"},
       1},
      {"rate query fails: default without a word",
       2,
       stereo,
       true,
       std::nullopt,
       44100,
       2,
       48000,
       {},
       1},
      {"both fitted", 2, mixed, false, 6, 8000, 6, 8000, {}, 2},
  };
  // The single added device is the only one, so matching "Card" finds it every time, and the
  // 512-frame buffer request must come back unchanged in every case.
  for (const auto& c : cases) {
    FakeBackend backend;
    FakeDeviceSpec spec = named("Card");
    spec.output->configs = c.ranges;
    if (c.query_fails) spec.output->configs_error = "query failed";
    const auto id = backend.add_device(spec);
    auto held = match_device(backend, "Card", kovra::audio::Direction::Output);
    const DeviceConfig defaults{c.default_channels, 48000, BufferSizeRange{64, 4096},
                                SampleFormat::F32};
    std::vector<std::string> warnings;
    const auto settings =
        reconcile_output_config(*held, defaults, c.wanted, c.rate, 512,
                                [&](const std::string& line) { warnings.push_back(line); });
    EXPECT_EQ(settings.channels, c.channels) << c.what;
    EXPECT_EQ(settings.sample_rate, c.sample_rate) << c.what;
    EXPECT_EQ(settings.buffer_frames, 512u) << c.what;
    EXPECT_EQ(warnings, c.warnings) << c.what;
    EXPECT_EQ(backend.config_queries(id), c.queries) << c.what;
  }
}

// The buffer request is neither clamped nor checked against the device: 0 comes back as 0, and no
// request stays none.
TEST(OutputConfigFitting, BufferPassesThroughUnchecked) {
  FakeBackend backend;
  backend.add_device(named("Card"));
  auto device = match_device(backend, "Card", kovra::audio::Direction::Output);
  const DeviceConfig defaults{2, 48000, std::nullopt, SampleFormat::F32};
  const auto ignore = [](const std::string&) {};
  EXPECT_EQ(reconcile_output_config(*device, defaults, {}, {}, 0u, ignore).buffer_frames, 0u);
  EXPECT_FALSE(
      reconcile_output_config(*device, defaults, {}, {}, std::nullopt, ignore).buffer_frames);
}

}  // namespace
