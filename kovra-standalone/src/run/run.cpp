/*
 * Entry to the standalone program. It parses the command line, fills unset settings from the
 * plug-in's Defaults, and then dispatches to a list command, the headless run or the windowed run.
 * Errors end the process through exit_with_error or exit_process with the statuses run.hpp names.
 */
#include "kovra-standalone/src/run/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/cli/cli.hpp"
#include "kovra-standalone/src/cli/list_commands.hpp"
#include "kovra-standalone/src/run/headless.hpp"
#include "kovra-standalone/src/run/windowed.hpp"
#include "platform/process/process.hpp"

namespace kovra::standalone {
namespace {

void exit_on_failure(const Status& status) {
  if (!status) exit_with_error(status.error(), 1);
}

void dispatch(const PluginType& plugin, const HostSettings& options);

}  // namespace

// Only fields the command line left unset take the defaults; a value given there wins.
HostSettings apply_defaults(HostSettings options, const Defaults& defaults) {
  if (!options.input_enabled) options.input_enabled = defaults.input_enabled;
  if (!options.output_enabled) options.output_enabled = defaults.output_enabled;
  return options;
}

RunKind choose_run(const HostSettings& options) {
  if (options.list_devices) return RunKind::ListDevices;
  if (options.list_midi) return RunKind::ListMidi;
  if (options.list_presets) return RunKind::ListPresets;
  if (options.list_bus_layouts) return RunKind::ListBusLayouts;
  if (options.headless) return RunKind::Headless;
  return RunKind::Windowed;
}

void run_with(const PluginType& plugin, const Defaults& defaults, int argc,
              const char* const* argv) {
  // Whether a console was there to attach to changes nothing else.
  attach_parent_console();
  auto parsed = parse_cli(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "Error: %s\nRun with --help for usage.\n", parsed.error().c_str());
    exit_process(2);
  }
  // Usage has already been printed, so the run ends normally.
  if (parsed->help_shown) return;
  // Verbose is set before dispatch, so every later verbose_line in the run prints.
  set_verbose(parsed->verbose);
  const HostSettings options = apply_defaults(std::move(*parsed), defaults);

  // A bad_alloc from any part of the dispatched run, list commands included, reaches this handler
  // and ends the process with status 1.
  try {
    dispatch(plugin, options);
  } catch (const std::bad_alloc&) {
    // Running out of memory while starting is an error like any other, never an abort.
    exit_with_error("out of memory", 1);
  }
}

namespace {

void dispatch(const PluginType& plugin, const HostSettings& options) {
  switch (choose_run(options)) {
    case RunKind::ListDevices:
      exit_on_failure(list_devices());
      break;
    case RunKind::ListMidi:
      exit_on_failure(list_midi());
      break;
    case RunKind::ListPresets:
      exit_on_failure(list_presets(plugin, options.presets_dir));
      break;
    case RunKind::ListBusLayouts:
      exit_on_failure(list_bus_layouts(plugin));
      break;
    // No break is needed here because run_headless is [[noreturn]].
    case RunKind::Headless:
      run_headless(options, plugin);
    case RunKind::Windowed:
      run_windowed(options, plugin);
      break;
  }
}

}  // namespace

void run(const PluginType& plugin, int argc, const char* const* argv) {
  run_with(plugin, Defaults{}, argc, argv);
}

}  // namespace kovra::standalone
