// The command line and the KOVRA_STANDALONE_* environment variables read into the host's
// settings for one run. Precedence, first match wins: command-line option, environment
// variable, the plug-in author's Defaults (input_enabled and output_enabled only, applied by
// run_with), and the run-time default applied by whoever uses the setting.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-standalone/src/base/environment.hpp"
#include "kovra-standalone/src/base/host_settings.hpp"
#include "platform/result.hpp"

namespace kovra::standalone {

// The usage text, every line ending in a line feed.
std::string_view usage_text();

// Resolves the settings from `args` (the arguments after the program name) and `env`. With -h
// or --help anywhere it writes the usage text to `usage_out` and returns a record with only
// help_shown set. Errors are the message run_with prints after "Error: ".
Result<HostSettings> parse_cli(std::vector<std::string> args, const EnvLookup& env,
                               std::FILE* usage_out);

// The process's own arguments and environment; usage goes to standard output.
Result<HostSettings> parse_cli(int argc, const char* const* argv);

// On/off text: trimmed and lower-cased, "1", "on", "yes", "true" are on and "0", "no", "off",
// "false" are off. The error names `name`.
Result<bool> parse_on_off(std::string_view name, std::string_view text);

}  // namespace kovra::standalone
