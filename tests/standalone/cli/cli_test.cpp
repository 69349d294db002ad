// ctest-labels: unit asan
#include "kovra-standalone/src/cli/cli.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace kovra::standalone {
namespace {

using Env = std::map<std::string, std::string>;

// Turns the env map into the lookup parse_cli takes; a variable missing from the map reads as
// absent. Usage goes to stdout unless a file is passed. The lookup holds env by reference, which
// stays valid for the call.
Result<HostSettings> parse(std::vector<std::string> args, const Env& env = {},
                           std::FILE* usage_out = nullptr) {
  const EnvLookup lookup = [&env](const std::string& name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  return parse_cli(std::move(args), lookup, usage_out != nullptr ? usage_out : stdout);
}

// Compares field by field, so a failure names the setting that differs.
void expect_options(const HostSettings& got, const HostSettings& want) {
  // Only fields listed here are compared, so a setting left out of this list passes unchecked.
  EXPECT_EQ(got.headless, want.headless);
  EXPECT_EQ(got.list_devices, want.list_devices);
  EXPECT_EQ(got.list_midi, want.list_midi);
  EXPECT_EQ(got.qwerty_keys, want.qwerty_keys);
  EXPECT_EQ(got.verbose, want.verbose);
  EXPECT_EQ(got.output, want.output);
  EXPECT_EQ(got.input, want.input);
  EXPECT_EQ(got.capture_source, want.capture_source);
  EXPECT_EQ(got.output_channels, want.output_channels);
  EXPECT_EQ(got.input_channels, want.input_channels);
  EXPECT_EQ(got.input_enabled, want.input_enabled);
  EXPECT_EQ(got.output_enabled, want.output_enabled);
  EXPECT_EQ(got.sample_rate, want.sample_rate);
  EXPECT_EQ(got.buffer, want.buffer);
  EXPECT_EQ(got.bus_layout, want.bus_layout);
  EXPECT_EQ(got.list_bus_layouts, want.list_bus_layouts);
  EXPECT_EQ(got.midi_inputs, want.midi_inputs);
  EXPECT_EQ(got.midi_channel, want.midi_channel);
  EXPECT_EQ(got.bpm, want.bpm);
  EXPECT_EQ(got.state, want.state);
  EXPECT_EQ(got.preset, want.preset);
  EXPECT_EQ(got.list_presets, want.list_presets);
  EXPECT_EQ(got.presets_dir, want.presets_dir);
  EXPECT_EQ(got.help_shown, want.help_shown);
}

struct ErrorCase {
  std::vector<std::string> args;
  Env env;
  std::string error;
};

TEST(ParseCli, ReportsTheFirstErrorWithItsExactText) {
  // Bytes that are not valid UTF-8, for the --state value error.
  const std::string invalid_utf8 = "\xff\xfe";
  // Rules the table pins down. A value option followed by another option still reports a missing
  // value. Numbers refuse a lone sign, a minus and a leading space. Numbers also refuse anything
  // past the type's range: 2^32 for --buffer, 2^64 for --bus-layout. The equals form is not
  // understood. A flag or single-value option given twice leaves the second use over. Leftovers
  // are listed in order, escaped.
  const ErrorCase cases[] = {
      // Missing values, also when the flag that follows was taken first.
      {{"--output"}, {}, "--output: the '--output' option doesn't have an associated value"},
      {{"--bpm", "--headless"}, {}, "--bpm: the '--bpm' option doesn't have an associated value"},
      {{"--midi-input", "a", "--midi-input"},
       {},
       "--midi-input: the '--midi-input' option doesn't have an associated value"},
      {{"--presets-dir"},
       {},
       "--presets-dir: the '--presets-dir' option doesn't have an associated value"},
      {{"--state", invalid_utf8}, {}, "--state: argument is not a UTF-8 string"},
      // Number texts.
      {{"--sample-rate", "48k"},
       {},
       "--sample-rate: failed to parse '48k': invalid digit found in string"},
      {{"--sample-rate", ""},
       {},
       "--sample-rate: failed to parse '': cannot parse integer from empty string"},
      {{"--buffer", "-1"}, {}, "--buffer: failed to parse '-1': invalid digit found in string"},
      {{"--buffer", "+"}, {}, "--buffer: failed to parse '+': invalid digit found in string"},
      {{"--buffer", " 64"}, {}, "--buffer: failed to parse ' 64': invalid digit found in string"},
      {{"--buffer", "4294967296"},
       {},
       "--buffer: failed to parse '4294967296': number too large to fit in target type"},
      {{"--bus-layout", "18446744073709551616"},
       {},
       "--bus-layout: failed to parse '18446744073709551616': number too large to fit in target "
       "type"},
      {{"--bpm", ""}, {}, "--bpm: failed to parse '': cannot parse float from empty string"},
      {{"--bpm", "fast"}, {}, "--bpm: failed to parse 'fast': invalid float literal"},
      {{"--bpm", "1e"}, {}, "--bpm: failed to parse '1e': invalid float literal"},
      {{"--bpm", "."}, {}, "--bpm: failed to parse '.': invalid float literal"},
      {{"--bpm", "0x10"}, {}, "--bpm: failed to parse '0x10': invalid float literal"},
      // On/off texts: trimmed and lower-cased in the message.
      {{"--input-enabled", "maybe"}, {}, "--input-enabled: expected `on` or `off` (got `maybe`)"},
      {{"--output-enabled", " MayBe\t"},
       {},
       "--output-enabled: expected `on` or `off` (got `maybe`)"},
      {{"--output-enabled", "\xC3\x84N"},
       {},
       "--output-enabled: expected `on` or `off` (got `\xC3\xA4n`)"},
      // Capture sources: the value is shown unchanged.
      {{"--capture-source", " Speakers "},
       {},
       "--capture-source: expected `off`, `input`, or `desktop` (got ` Speakers `)"},
      {{"--list-bus-layouts"},
       {{"KOVRA_STANDALONE_CAPTURE_SOURCE", "loopback"}},
       "KOVRA_STANDALONE_CAPTURE_SOURCE: expected `off`, `input`, or `desktop` (got `loopback`)"},
      // Leftovers, in command-line order, escaped.
      {{"--output=Speakers"}, {}, R"(unknown arguments: ["--output=Speakers"])"},
      {{"--output", "--input", "x"}, {}, R"(unknown arguments: ["x"])"},
      {{"--headless", "--headless"}, {}, R"(unknown arguments: ["--headless"])"},
      {{"-v", "--verbose"}, {}, R"(unknown arguments: ["--verbose"])"},
      {{"--bpm", "90", "--bpm", "100"}, {}, R"(unknown arguments: ["--bpm", "100"])"},
      {{"a\"b", "c\\d", "e\nf\tg", std::string("h\0i", 3), "\x1b", "\xff"},
       {},
       R"(unknown arguments: ["a\"b", "c\\d", "e\nf\tg", "h\0i", "\u{1b}", "\xFF"])"},
      // The command line fails before the environment is looked at.
      {{"stray"}, {{"KOVRA_STANDALONE_CAPTURE_SOURCE", "bad"}}, R"(unknown arguments: ["stray"])"},
  };
  // ASSERT stops at the first case that parses, printing the error it should have given.
  for (const ErrorCase& c : cases) {
    const auto result = parse(c.args, c.env);
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
}

// -h wins from anywhere, even right after --output. A bad --bpm value, a stray word and a bad
// capture-source variable are all ignored, and nothing else is set.
TEST(ParseCli, HelpAnywherePrintsUsageAndIgnoresEverythingElse) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  const auto result = parse({"--bpm", "fast", "--output", "-h", "stray"},
                            {{"KOVRA_STANDALONE_CAPTURE_SOURCE", "bad"}}, out);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->help_shown);
  EXPECT_FALSE(result->bpm.has_value());
  EXPECT_FALSE(result->output.has_value());
  EXPECT_FALSE(result->capture_source.has_value());
  std::rewind(out);
  // Room for one byte more than the usage text, so any extra output shows as a mismatch instead of
  // being cut off.
  std::string printed(usage_text().size() + 1, '\0');
  printed.resize(std::fread(printed.data(), 1, printed.size(), out));
  std::fclose(out);
  EXPECT_EQ(printed, usage_text());
}

TEST(ParseCli, TakesEveryOptionWithItsValue) {
  const auto result = parse({"--headless",
                             "--list-devices",
                             "--list-midi",
                             "--qwerty-keys",
                             "--verbose",
                             "--output",
                             "--input",
                             "--input",
                             "Mic",
                             "--capture-source",
                             " DESKTOP-output ",
                             "--output-channels",
                             "3-4",
                             "--input-channels",
                             "2",
                             "--input-enabled",
                             " ON ",
                             "--output-enabled",
                             "0",
                             "--sample-rate",
                             "+48000",
                             "--buffer",
                             "00256",
                             "--bus-layout",
                             "18446744073709551615",
                             "--list-bus-layouts",
                             "--midi-input",
                             "A",
                             "--midi-channel",
                             "omni",
                             "--midi-input",
                             "-B",
                             "--bpm",
                             "-5",
                             "--state",
                             "s.bin",
                             "--preset",
                             "Warm",
                             "--list-presets",
                             "--presets-dir",
                             ""});
  ASSERT_TRUE(result.ok()) << result.error();
  HostSettings want;
  want.headless = want.list_devices = want.list_midi = want.qwerty_keys = want.verbose = true;
  want.list_bus_layouts = want.list_presets = true;
  // --output takes the following "--input" as its value, and the next --input then takes "Mic".
  want.output = "--input";
  want.input = "Mic";
  // " DESKTOP-output " is trimmed and matched regardless of case.
  want.capture_source = CaptureSource::DesktopOutput;
  want.output_channels = "3-4";
  want.input_channels = "2";
  want.input_enabled = true;
  // "0" reads as off.
  want.output_enabled = false;
  // "+48000" parses and "00256" gives 256: a leading plus and leading zeros are accepted when
  // digits follow.
  want.sample_rate = 48000;
  want.buffer = 256;
  // The largest 64-bit value fits; the error table shows one more failing.
  want.bus_layout = 18446744073709551615ull;
  // --midi-input collects every use in order, and "-B" is taken as a value.
  want.midi_inputs = {"A", "-B"};
  want.midi_channel = "omni";
  want.bpm = -5.0;
  want.state = "s.bin";
  want.preset = "Warm";
  // An empty value is kept as set, not left unset.
  want.presets_dir = "";
  expect_options(*result, want);
}

TEST(ParseCli, NothingGivenLeavesEverythingUnset) {
  // With no arguments and no environment, each compared field keeps its HostSettings default.
  const auto result = parse({});
  ASSERT_TRUE(result.ok());
  expect_options(*result, HostSettings{});
}

// Matching is trimmed (tabs and newlines too) and ignores case. mic, input and device-input name
// one source; desktop and desktop-output name another. Inner spaces, underscores or extra letters
// are refused.
TEST(ParseCli, CaptureSourceTexts) {
  const std::pair<const char*, CaptureSource> cases[] = {
      {"off", CaptureSource::Off},
      {"OFF", CaptureSource::Off},
      {"mic", CaptureSource::DeviceInput},
      {"\tInput\n", CaptureSource::DeviceInput},
      {"device-input", CaptureSource::DeviceInput},
      {"desktop", CaptureSource::DesktopOutput},
      {"Desktop-Output", CaptureSource::DesktopOutput},
  };
  for (const auto& [text, source] : cases) {
    EXPECT_EQ(parse_capture_source(text), source) << text;
  }
  for (const char* text : {"", "device input", "desktop_output", "mics", "of f"}) {
    EXPECT_FALSE(parse_capture_source(text).has_value()) << text;
  }
  // The display name is the enum's spelling.
  EXPECT_EQ(capture_source_name(CaptureSource::DesktopOutput), "DesktopOutput");
}

TEST(ParseCli, OnOffTexts) {
  // 1, on, yes and true in any case, with surrounding whitespace trimmed, including the Unicode
  // space U+3000.
  for (const char* on : {"1", "on", "YES", " True ", "\u3000on"}) {
    EXPECT_EQ(parse_on_off("x", on).value(), true) << on;
  }
  // 0, off, no and false work the same way; any other word, and the empty string, fail.
  for (const char* off : {"0", "off", "No", "FALSE\n"}) {
    EXPECT_EQ(parse_on_off("x", off).value(), false) << off;
  }
  EXPECT_FALSE(parse_on_off("x", "enabled").ok());
  EXPECT_FALSE(parse_on_off("x", "").ok());
}

// A bare leading or trailing point, exponents with either case and sign, negative zero, and
// infinity by overflow (1e400) or by name are all accepted.
TEST(ParseCli, FloatTextsOfBpm) {
  const std::pair<const char*, double> cases[] = {
      {"120", 120.0},      {"+92.5", 92.5},          {".5", 0.5},       {"5.", 5.0},
      {"1e2", 100.0},      {"1E+2", 100.0},          {"2.5e-1", 0.25},  {"-0", -0.0},
      {"1e400", HUGE_VAL}, {"-Infinity", -HUGE_VAL}, {"inf", HUGE_VAL},
  };
  for (const auto& [text, value] : cases) {
    const auto result = parse({"--bpm", text});
    ASSERT_TRUE(result.ok()) << text;
    EXPECT_EQ(result->bpm, value) << text;
  }
  // NaN is checked on its own because it never compares equal, so EXPECT_EQ could not pass.
  const auto nan = parse({"--bpm", "NaN"});
  ASSERT_TRUE(nan.ok());
  EXPECT_TRUE(std::isnan(*nan->bpm));
}

TEST(ParseCli, EnvironmentFillsOnlyWhatTheCommandLineLeftUnset) {
  // Every variable holds a usable value, so each fills its field.
  const Env env = {
      {"KOVRA_STANDALONE_OUTPUT", "Env Out"},
      {"KOVRA_STANDALONE_INPUT", ""},
      {"KOVRA_STANDALONE_CAPTURE_SOURCE", " mic "},
      {"KOVRA_STANDALONE_OUTPUT_CHANNELS", "1"},
      {"KOVRA_STANDALONE_INPUT_CHANNELS", "1-2"},
      {"KOVRA_STANDALONE_INPUT_ENABLED", " Yes "},
      {"KOVRA_STANDALONE_OUTPUT_ENABLED", "off"},
      {"KOVRA_STANDALONE_SAMPLE_RATE", "44100"},
      {"KOVRA_STANDALONE_BUFFER", "512"},
      {"KOVRA_STANDALONE_BUS_LAYOUT", "1"},
      {"KOVRA_STANDALONE_MIDI_INPUT", "Keys, Pads"},
      {"KOVRA_STANDALONE_MIDI_CHANNEL", "10"},
      {"KOVRA_STANDALONE_BPM", "98.5"},
      {"KOVRA_STANDALONE_STATE", "env.state"},
      {"KOVRA_STANDALONE_PRESET", "kovra-preset://v/p/id"},
      {"KOVRA_STANDALONE_PRESETS_DIR", "/presets"},
      {"KOVRA_STANDALONE_QWERTY_KEYS", "on"},
      {"KOVRA_STANDALONE_VERBOSE", "1"},
  };
  const auto from_env = parse({}, env);
  ASSERT_TRUE(from_env.ok()) << from_env.error();
  HostSettings want;
  want.output = "Env Out";
  // An empty INPUT is kept as a set, empty name.
  want.input = "";
  want.capture_source = CaptureSource::DeviceInput;
  want.output_channels = "1";
  want.input_channels = "1-2";
  want.input_enabled = true;
  want.output_enabled = false;
  want.sample_rate = 44100;
  want.buffer = 512;
  want.bus_layout = 1;
  // MIDI_INPUT gives one entry; the comma does not split it.
  want.midi_inputs = {"Keys, Pads"};
  want.midi_channel = "10";
  want.bpm = 98.5;
  want.state = "env.state";
  want.preset = "kovra-preset://v/p/id";
  want.presets_dir = "/presets";
  want.qwerty_keys = true;
  want.verbose = true;
  expect_options(*from_env, want);

  // The same environment with some options given on the command line: the given ones win.
  const auto from_cli =
      parse({"--output",         "Cli Out",  "--capture-source", "off",   "--input-enabled", "off",
             "--output-enabled", "on",       "--sample-rate",    "96000", "--bus-layout",    "0",
             "--midi-input",     "A",        "--midi-input",     "B",     "--bpm",           "140",
             "--state",          "cli.state"},
            env);
  ASSERT_TRUE(from_cli.ok()) << from_cli.error();
  want.output = "Cli Out";
  want.capture_source = CaptureSource::Off;
  want.input_enabled = false;
  want.output_enabled = true;
  want.sample_rate = 96000;
  want.bus_layout = 0;
  // The command-line MIDI inputs replace the environment's entry rather than adding to it.
  want.midi_inputs = {"A", "B"};
  want.bpm = 140.0;
  want.state = "cli.state";
  expect_options(*from_cli, want);  // the rest still comes from the environment
}

TEST(ParseCli, UnusableEnvironmentValuesAreIgnoredSilently) {
  // Unlike on the command line, a bad environment value is dropped without an error and its field
  // stays unset. The error table shows CAPTURE_SOURCE as the exception when its value is valid
  // UTF-8.
  const auto result = parse({}, {
                                    {"KOVRA_STANDALONE_INPUT_ENABLED", "maybe"},
                                    {"KOVRA_STANDALONE_OUTPUT_ENABLED", ""},
                                    {"KOVRA_STANDALONE_SAMPLE_RATE", "abc"},
                                    {"KOVRA_STANDALONE_BUFFER", " 256"},  // never trimmed
                                    {"KOVRA_STANDALONE_BUS_LAYOUT", "-1"},
                                    {"KOVRA_STANDALONE_BPM", "fast"},
                                    {"KOVRA_STANDALONE_OUTPUT", "\xff"},  // not UTF-8: absent
                                    {"KOVRA_STANDALONE_MIDI_INPUT", "\xc3("},
                                });
  ASSERT_TRUE(result.ok()) << result.error();
  expect_options(*result, HostSettings{});

  // A capture source variable that is not UTF-8 is absent too, so it cannot fail the parse.
  EXPECT_TRUE(parse({}, {{"KOVRA_STANDALONE_CAPTURE_SOURCE", "\xff"}}).ok());
}

TEST(ParseCli, FlagVariablesAreCaseSensitiveAndNeverTurnAGivenFlagOff) {
  // Environment flags accept only the lower-case words 1, on, yes and true, trimmed. This is
  // stricter than the on/off parser, so TRUE and Yes read as false.
  const std::pair<const char*, bool> cases[] = {
      {"1", true},    {"on", true}, {" yes\t", true}, {"true", true}, {"TRUE", false},
      {"Yes", false}, {"0", false}, {"", false},      {"y", false},
  };
  for (const auto& [value, expected] : cases) {
    const auto result =
        parse({}, {{"KOVRA_STANDALONE_VERBOSE", value}, {"KOVRA_STANDALONE_QWERTY_KEYS", value}});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->verbose, expected) << value;
    EXPECT_EQ(result->qwerty_keys, expected) << value;
  }
  // A flag given on the command line stays on whatever its variable says.
  const auto given = parse({"-v", "--qwerty-keys"}, {{"KOVRA_STANDALONE_VERBOSE", "0"},
                                                     {"KOVRA_STANDALONE_QWERTY_KEYS", "off"}});
  ASSERT_TRUE(given.ok());
  EXPECT_TRUE(given->verbose);
  EXPECT_TRUE(given->qwerty_keys);
}

}  // namespace
}  // namespace kovra::standalone
