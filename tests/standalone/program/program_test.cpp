/*
 * Checks the built program's command line through separate processes, comparing exit status,
 * standard output and standard error exactly. The help text must match kUsage to the character.
 * Parse errors exit with 2 plus a usage hint, while out-of-range buffer sizes and sample rates
 * exit with 1 when the start is attempted. The run helper drops inherited KOVRA_STANDALONE_
 * variables, so only the env a case passes can supply settings. Some unusable environment values
 * leave a list command working, while a bad capture source stops it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/subprocess.hpp"

namespace {

const std::string kProgram = KOVRA_BINARY_DIR "/app/quorvane_recorder_standalone";

// Passes args and env through to the program and returns its captured output and status.
kovra::test::ProcessResult run(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env = {}) {
  kovra::test::ProcessOptions options;
  options.env = env;
  options.drop_env_prefixes = {"KOVRA_STANDALONE_"};
  return kovra::test::run_process(kProgram, args, options);
}

// The newline after the opening delimiter only keeps the text readable here; the help test removes
// it with substr(1).
constexpr const char* kUsage = R"usage(
kovra standalone

USAGE:
  <plugin>-standalone [OPTIONS]

OPTIONS:
  --headless                Run audio only; no window
  --list-devices            List audio output + input devices and exit
  --list-midi               List MIDI input devices and exit
  --output <name>           Audio output device (substring match)
  --input <name>            Audio input device (effect plugins)
  --capture-source <source> Live capture source: off, input, or desktop.
                            Desktop capture mutes and locks this app's
                            speaker output to prevent feedback. Toggle with
                            Ctrl+D (Cmd+D on macOS).
  --output-channels <spec>  Route output to specific device channels:
                            `direct` (all, default), a channel like `3`
                            (mono), or a pair like `3-4` (stereo).
  --input-channels <spec>   Route input from specific device channels;
                            same grammar as --output-channels.
  --input-enabled <on|off>  Legacy mic-input switch. With no explicit
                            capture source, `on` means `input`.
  --output-enabled <on|off> Enable speaker output at launch (default: on).
                            Toggle live from Settings (Cmd+O / Ctrl+O).
  --qwerty-keys             Let the computer keyboard play MIDI notes
                            (default: off). Toggle live with Cmd/Ctrl+K
                            or the Settings menu's Computer Keyboard item.
  --sample-rate <hz>        e.g. 44100, 48000, 96000
  --buffer <frames>         Audio buffer size (power of two recommended)
  --bus-layout <index>      Run in this bus_layouts() entry (its channel
                            count is requested from the device)
  --list-bus-layouts        List the plugin's bus layouts and exit
  --midi-input <name>       MIDI input device (substring match).
                            Repeatable: the i-th --midi-input routes to
                            the plugin's MIDI input port i (multi-port).
  --midi-channel <spec>     MIDI channel filter: `omni` (all, default)
                            or a channel `1`-`16`.
  --bpm <n>                 Transport BPM (default 120)
  --state <path>            Load plugin state or a preset from a file
                            on launch (.kovrapreset or a saved state blob)
  --preset <uri|name>       Load a library preset on launch
  --list-presets            List the plugin's presets and exit
  -v, --verbose             Print status chatter (device picks, toggles,
                            save/load notices, transport state). Errors
                            and --list-* output always print.
  -h, --help                Show this message

PRECEDENCE (first match wins):
  CLI flag > KOVRA_STANDALONE_* env var > plugin-author Defaults
   > runtime default (input off, output on, sondrel-picked devices)

  Plugin-author defaults are set in code by calling
  `kovra_standalone::run_with::<Plugin>(Defaults { … })` instead
  of `kovra_standalone::run::<Plugin>()`.
)usage";

TEST(Program, HelpPrintsTheUsageTextExactlyAndExitsZero) {
  const std::string usage = std::string(kUsage).substr(1);
  // The third case shows that --help wins over an unparsable --bpm value and a stray argument, and
  // prints no error.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--bpm", "fast", "stray", "--help"}}) {
    const auto result = run(args);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, usage);
    EXPECT_EQ(result.err, "");
  }
}

TEST(Program, ListBusLayoutsPrintsOneLinePerLayout) {
  // A list command answers before any run starts, so --headless is ignored.
  const auto result = run({"--headless", "--list-bus-layouts"});
  EXPECT_EQ(result.exit_status, 0);
  // One line per layout: its index, then its input and output channel counts.
  EXPECT_EQ(result.out, "0: 2 in / 2 out\n1: 1 in / 1 out\n");
  EXPECT_EQ(result.err, "");
}

// Each case fails while the arguments and environment are read, before the list command runs. The
// message gets an "Error: " prefix and a line pointing to --help. The "--output=Speakers" case
// shows that the name=value form is not accepted.
TEST(Program, SettingErrorsExitWithStatusTwo) {
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message;
  } cases[] = {
      {{"--sample-rate", "48k", "--list-bus-layouts"},
       {},
       "--sample-rate: failed to parse '48k': invalid digit found in string"},
      {{"--list-bus-layouts", "--output=Speakers"},
       {},
       R"(unknown arguments: ["--output=Speakers"])"},
      {{"--list-bus-layouts"},
       {{"KOVRA_STANDALONE_CAPTURE_SOURCE", "speakers"}},
       "KOVRA_STANDALONE_CAPTURE_SOURCE: expected `off`, `input`, or `desktop` (got `speakers`)"},
  };
  for (const auto& c : cases) {
    const auto result = run(c.args, c.env);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: " + c.message + "\nRun with --help for usage.\n");
  }
}

// These values parse but lie outside 1 to 32768 frames or 1000 to 768000 Hz. Status 1 comes with
// no usage hint, unlike the parse errors.
TEST(Program, BlockSizesAndRatesOutOfRangeEndTheStartWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--headless", "--buffer", "4294967295"},
       "Error: --buffer 4294967295: expected 1 to 32768 frames\n"},
      {{"--headless", "--buffer", "100000000"},
       "Error: --buffer 100000000: expected 1 to 32768 frames\n"},
      {{"--headless", "--output", "null", "--sample-rate", "100000000"},
       "Error: --sample-rate 100000000: expected 1000 to 768000 Hz\n"},
  };
  for (const Case& c : cases) {
    kovra::test::ProcessOptions options;
    options.drop_env_prefixes = {"KOVRA_STANDALONE_"};
    // A start that passed the range check would keep running headless until the timeout, which the
    // timed_out check would catch.
    options.timeout = std::chrono::seconds(1);
    const auto result = kovra::test::run_process(kProgram, c.args, options);
    EXPECT_FALSE(result.timed_out) << c.args[2];
    EXPECT_EQ(result.exit_status, 1) << c.args[2];
    EXPECT_EQ(result.err, c.err);
  }
}

// None of these values can be parsed as a setting, yet the list command still succeeds silently. A
// bad KOVRA_STANDALONE_CAPTURE_SOURCE above, by contrast, exits with 2.
TEST(Program, UnusableEnvironmentValuesDoNotStopAListCommand) {
  const auto result = run({"--list-bus-layouts"}, {{"KOVRA_STANDALONE_SAMPLE_RATE", "abc"},
                                                   {"KOVRA_STANDALONE_INPUT_ENABLED", "maybe"},
                                                   {"KOVRA_STANDALONE_VERBOSE", "TRUE"}});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "0: 2 in / 2 out\n1: 1 in / 1 out\n");
  EXPECT_EQ(result.err, "");
}

}  // namespace
