/*
 * Turns the program's arguments and environment into HostSettings. parse_cli first looks for -h or
 * --help anywhere and, if either is there, prints the usage and returns settings with only
 * help_shown set, parsing nothing else. Otherwise parse_command_line takes each known flag and
 * option out of an ArgParser, and any argument no call took is an error. fill_from_environment
 * then fills, from KOVRA_STANDALONE_ variables, only the fields the command line left unset, so a
 * given flag always beats its variable.
 */
#include "kovra-standalone/src/cli/cli.hpp"

#include "platform/process/args.hpp"
#include "platform/process/process.hpp"
#include "platform/text/number_text.hpp"
#include "platform/text/unicode.hpp"

namespace kovra::standalone {
namespace {

// Put in front of each suffix EnvFill looks up, so "OUTPUT" reads KOVRA_STANDALONE_OUTPUT.
constexpr std::string_view kEnvPrefix = "KOVRA_STANDALONE_";

// The raw string starts with a newline so its text can begin on a line of its own; usage_text
// drops that newline.
constexpr std::string_view kUsage = R"usage(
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

// Shared by the flag and the environment variable, so both report a bad source in one wording,
// e.g. "--capture-source: expected `off`, `input`, or `desktop` (got `mic`)".
std::string capture_source_error(std::string_view name, std::string_view value) {
  return std::string(name) + ": expected `off`, `input`, or `desktop` (got `" + std::string(value) +
         "`)";
}

// Flag variables are stricter than on/off options: letter case matters, so "TRUE" is false.
bool env_flag_is_true(std::string_view value) {
  // Surrounding Unicode whitespace is trimmed first, so " on " counts as true, while any word
  // outside these four, "0" included, is false.
  const std::string_view word = trim_unicode_whitespace(value);
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

// Takes one option through the parser, putting its name in front of any parser error.
template <typename T>
Status take_option(ArgParser& parser, std::string_view name, std::optional<T>& field,
                   const ArgParser::Convert<T>& convert) {
  auto taken = parser.take_value<T>(name, convert);
  if (!taken) return Error{std::string(name) + ": " + taken.error()};
  field = std::move(*taken);
  return {};
}

Status take_text_option(ArgParser& parser, std::string_view name,
                        std::optional<std::string>& field) {
  auto taken = parser.take_value(name);
  if (!taken) return Error{std::string(name) + ": " + taken.error()};
  // The taken value is itself optional and is empty when the option was not given, so the field is
  // then set to empty; this is harmless only because parse_cli passes a freshly made HostSettings.
  field = std::move(*taken);
  return {};
}

Status take_capture_source(ArgParser& parser, std::optional<CaptureSource>& field) {
  constexpr std::string_view kName = "--capture-source";
  auto taken = parser.take_value(kName);
  if (!taken) return Error{std::string(kName) + ": " + taken.error()};
  // Option not given: the field is left as it was, unlike take_text_option, which assigns the
  // empty value.
  if (!taken->has_value()) return {};
  const auto source = parse_capture_source(**taken);
  // A word parse_capture_source does not know gets the shared message rather than the parser's.
  if (!source) return Error{capture_source_error(kName, **taken)};
  field = source;
  return {};
}

Status take_on_off(ArgParser& parser, std::string_view name, std::optional<bool>& field) {
  auto taken = parser.take_value(name);
  if (!taken) return Error{std::string(name) + ": " + taken.error()};
  if (!taken->has_value()) return {};
  // parse_on_off already puts the option's name in its message, so its error is passed on without
  // a second prefix.
  auto on = parse_on_off(name, **taken);
  if (!on) return Error{on.error()};
  field = *on;
  return {};
}

std::string unknown_arguments_error(const std::vector<std::string>& leftovers) {
  std::string message = "unknown arguments: [";
  for (std::size_t i = 0; i < leftovers.size(); ++i) {
    if (i > 0) message += ", ";
    // Each leftover goes through quote_escaped and they are joined with ", " inside the brackets.
    message += quote_escaped(leftovers[i]);
  }
  message += "]";
  return message;
}

// Each take removes what it matched from the parser, so whatever no call here took is what
// remaining() reports as unknown; the first option that fails stops parsing and is the only error
// returned.
Status parse_command_line(ArgParser& parser, HostSettings& options) {
  options.headless = parser.take_flag("--headless");
  options.list_devices = parser.take_flag("--list-devices");
  options.list_midi = parser.take_flag("--list-midi");
  options.qwerty_keys = parser.take_flag("--qwerty-keys");
  options.verbose = parser.take_flag("-v", "--verbose");

  // Bound once so the numeric options share them; a value a converter rejects fails with the
  // option's name in front.
  const ArgParser::Convert<std::uint32_t> u32 = parse_u32_text;
  const ArgParser::Convert<std::uint64_t> u64 = parse_u64_text;
  const ArgParser::Convert<double> f64 = parse_f64_text;
  if (auto s = take_text_option(parser, "--output", options.output); !s) return s;
  if (auto s = take_text_option(parser, "--input", options.input); !s) return s;
  if (auto s = take_capture_source(parser, options.capture_source); !s) return s;
  if (auto s = take_text_option(parser, "--output-channels", options.output_channels); !s) {
    return s;
  }
  if (auto s = take_text_option(parser, "--input-channels", options.input_channels); !s) return s;
  if (auto s = take_on_off(parser, "--input-enabled", options.input_enabled); !s) return s;
  if (auto s = take_on_off(parser, "--output-enabled", options.output_enabled); !s) return s;
  if (auto s = take_option(parser, "--sample-rate", options.sample_rate, u32); !s) return s;
  if (auto s = take_option(parser, "--buffer", options.buffer, u32); !s) return s;
  if (auto s = take_option(parser, "--bus-layout", options.bus_layout, u64); !s) return s;
  options.list_bus_layouts = parser.take_flag("--list-bus-layouts");
  // take_all keeps every --midi-input in the order given, which is how the i-th one reaches MIDI
  // input port i.
  auto midi_inputs = parser.take_all("--midi-input");
  if (!midi_inputs) return Error{"--midi-input: " + midi_inputs.error()};
  options.midi_inputs = std::move(*midi_inputs);
  if (auto s = take_text_option(parser, "--midi-channel", options.midi_channel); !s) return s;
  if (auto s = take_option(parser, "--bpm", options.bpm, f64); !s) return s;
  if (auto s = take_text_option(parser, "--state", options.state); !s) return s;
  if (auto s = take_text_option(parser, "--preset", options.preset); !s) return s;
  options.list_presets = parser.take_flag("--list-presets");
  if (auto s = take_text_option(parser, "--presets-dir", options.presets_dir); !s) return s;

  // Checked only after all the takes, so an unknown flag, or a value no option consumed, is
  // reported here.
  if (!parser.remaining().empty()) return Error{unknown_arguments_error(parser.remaining())};
  return {};
}

// Environment variables fill only what the command line left unset.
class EnvFill {
 public:
  // Only a reference is kept, so the EnvLookup must outlive this EnvFill; fill_from_environment
  // keeps both within one call.
  explicit EnvFill(const EnvLookup& env) : env_(env) {}

  // The variable's value; a value that is not valid UTF-8 counts as absent.
  std::optional<std::string> get(std::string_view suffix) const {
    auto value = env_(std::string(kEnvPrefix) + std::string(suffix));
    if (value && !is_valid_utf8(*value)) return std::nullopt;
    return value;
  }

  void text(std::string_view suffix, std::optional<std::string>& field) const {
    if (!field) field = get(suffix);
  }

  // Unusable values are ignored without a message.
  template <typename T, typename Parse>
  void number(std::string_view suffix, std::optional<T>& field, Parse parse) const {
    // A field the command line set is left alone, and a value that fails to parse leaves it unset
    // instead of failing, e.g. KOVRA_STANDALONE_BPM=fast is simply dropped.
    if (field) return;
    const auto value = get(suffix);
    if (!value) return;
    auto parsed = parse(*value);
    if (parsed) field = *parsed;
  }

  void on_off(std::string_view suffix, std::optional<bool>& field) const {
    if (field) return;
    const auto value = get(suffix);
    if (!value) return;
    // A bad on/off value is dropped silently; the message parse_on_off builds is thrown away.
    auto parsed = parse_on_off(suffix, *value);
    if (parsed) field = *parsed;
  }

  void flag(std::string_view suffix, bool& field) const {
    // Flags are plain bools, so only a true value from the command line blocks the variable; past
    // this point an unset or non-true variable writes false.
    if (field) return;
    const auto value = get(suffix);
    field = value && env_flag_is_true(*value);
  }

 private:
  const EnvLookup& env_;
};

Status fill_from_environment(const EnvLookup& env, HostSettings& options) {
  const EnvFill fill(env);
  fill.text("OUTPUT", options.output);
  fill.text("INPUT", options.input);
  // The one variable whose bad value fails the whole parse, naming the variable in full in the
  // message.
  if (!options.capture_source) {
    if (const auto value = fill.get("CAPTURE_SOURCE")) {
      const auto source = parse_capture_source(*value);
      if (!source) {
        return Error{capture_source_error("KOVRA_STANDALONE_CAPTURE_SOURCE", *value)};
      }
      options.capture_source = source;
    }
  }
  fill.text("OUTPUT_CHANNELS", options.output_channels);
  fill.text("INPUT_CHANNELS", options.input_channels);
  fill.on_off("INPUT_ENABLED", options.input_enabled);
  fill.on_off("OUTPUT_ENABLED", options.output_enabled);
  fill.flag("QWERTY_KEYS", options.qwerty_keys);
  fill.number("SAMPLE_RATE", options.sample_rate, parse_u32_text);
  fill.number("BUFFER", options.buffer, parse_u32_text);
  fill.number("BUS_LAYOUT", options.bus_layout, parse_u64_text);
  // At most one MIDI input comes from the environment, and only when no --midi-input was given at
  // all.
  if (options.midi_inputs.empty()) {
    if (auto value = fill.get("MIDI_INPUT")) options.midi_inputs.push_back(std::move(*value));
  }
  fill.text("MIDI_CHANNEL", options.midi_channel);
  fill.number("BPM", options.bpm, parse_f64_text);
  fill.text("STATE", options.state);
  fill.text("PRESET", options.preset);
  fill.text("PRESETS_DIR", options.presets_dir);
  fill.flag("VERBOSE", options.verbose);
  return {};
}

}  // namespace

std::string_view usage_text() {
  // Skips the raw string's leading newline.
  return kUsage.substr(1);
}

Result<bool> parse_on_off(std::string_view name, std::string_view text) {
  // Lowercased after trimming, so "ON" and " Yes " both count; the error echoes the normalised
  // word, so " MAYBE " shows as `maybe`.
  const std::string word = to_lower_unicode(trim_unicode_whitespace(text));
  if (word == "1" || word == "on" || word == "yes" || word == "true") return true;
  if (word == "0" || word == "no" || word == "off" || word == "false") return false;
  return Error{std::string(name) + ": expected `on` or `off` (got `" + word + "`)"};
}

Result<HostSettings> parse_cli(std::vector<std::string> args, const EnvLookup& env,
                               std::FILE* usage_out) {
  ArgParser parser(std::move(args));
  HostSettings options;
  // Help is checked before anything is parsed, so -h wins even beside unknown or malformed
  // arguments, and the environment is never read.
  if (parser.contains({"-h", "--help"})) {
    const std::string_view usage = usage_text();
    std::fwrite(usage.data(), 1, usage.size(), usage_out);
    std::fflush(usage_out);
    options.help_shown = true;
    return options;
  }
  if (auto parsed = parse_command_line(parser, options); !parsed) return Error{parsed.error()};
  // Run after the command line so variables only fill the gaps the flags left.
  if (auto filled = fill_from_environment(env, options); !filled) return Error{filled.error()};
  return options;
}

Result<HostSettings> parse_cli(int argc, const char* const* argv) {
  // Uses the process's own arguments and environment, with usage going to stdout.
  return parse_cli(process_arguments(argc, argv), process_env, stdout);
}

}  // namespace kovra::standalone
