/*
 * Runs the plug-in with its editor in a native window. run_windowed starts audio and MIDI, asks
 * the plug-in for an editor under the plug-in lock, and falls back to the headless run when there
 * is none. It gathers the audio host's shared cells into a WindowEnvironment, held by a shared
 * pointer that the window-open callback captures. build_standalone_window turns that environment
 * into preset hooks, the menu bar, the editor context and finally the StandaloneWindow handler.
 * open_window returns when the window's loop ends, and only then is the audio host stopped.
 */
#include "kovra-standalone/src/run/windowed.hpp"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kovra-standalone/src/audio/audio_host.hpp"
#include "kovra-standalone/src/audio/recording_fault.hpp"
#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/midi/midi.hpp"
#include "kovra-standalone/src/presets/preset_dialog.hpp"
#include "kovra-standalone/src/presets/preset_names.hpp"
#include "kovra-standalone/src/presets/presets.hpp"
#include "kovra-standalone/src/run/editor_callbacks.hpp"
#include "kovra-standalone/src/run/headless.hpp"
#include "kovra-standalone/src/run/run.hpp"
#include "kovra-standalone/src/window/standalone_window.hpp"
#include "kovra-standalone/src/window/window_steps.hpp"
#include "platform/window/window.hpp"

namespace kovra::standalone {
namespace {

// What the window thread builds its handler from.
struct WindowEnvironment {
  // Moved whole into the StandaloneWindow once its preset hooks are filled in.
  StandaloneWindowParts parts;
  std::shared_ptr<EditorMessageQueue> editor_messages;
  std::function<std::string()> recording_fault;
  PresetOwner owner;
  std::optional<std::string> presets_dir;
  MenuHost menu;  // without its preset hooks, which are built with the window
  bool can_resize = false;
  bool creation_flag = false;
};

// Gives the preset code the parameters under the plug-in lock. The call answers false without
// running `use` when the lock is poisoned or the cell holds no plug-in. The captured shared
// pointer keeps the cell alive as long as the callable exists.
LockedParams locked_params(std::shared_ptr<PluginCell> plugin) {
  return [plugin](const std::function<void(Params&)>& use) {
    auto guard = plugin->lock();
    if (guard.poisoned() || !*guard) return false;
    use(*(*guard)->params());
    return true;
  };
}

// Moves fields out of env, so one environment builds one window. The preset hooks come first
// because the menu takes them, and the menu bar and native window set-up come before the editor
// opens into the window's parent.
std::unique_ptr<window::WindowHandler> build_standalone_window(WindowEnvironment& env,
                                                               window::Window& window) {
  StandaloneWindowParts& parts = env.parts;
  parts.preset_hooks = std::make_shared<PresetHooks>(
      build_preset_hooks(env.owner, locked_params(parts.plugin), std::move(env.presets_dir)));
  // Windows asks the user where to save "as"; Linux names an untitled file itself.
  parts.preset_hooks->save_as =
      system_save_as(env.owner, locked_params(parts.plugin),
                     user_preset_dir(env.owner.vendor, env.owner.plugin_name));
  const window::NativeWindow native = window.native();
  env.menu.presets = parts.preset_hooks;
  install_menu_bar(native, std::move(env.menu));
  prepare_native_window(native, *parts.editor, env.can_resize, env.creation_flag);
  EditorContext context =
      build_editor_context(parts.plugin, parts.transport, std::move(env.editor_messages),
                           parts.pending_resize, std::move(env.recording_fault));
  parts.editor->use_platform_scale(true);
  parts.editor->open_editor_window(editor_parent(native), std::move(context));
  return std::make_unique<StandaloneWindow>(std::move(parts));
}

// Copies the host's shared cells and command channels into the menu's view. The device and MIDI
// port lists are enumerated afresh on each call, so the menus show devices plugged in after
// launch.
MenuHost menu_host(const AudioHost& host, const PluginType& plugin,
                   const StandaloneWindowParts& parts) {
  MenuHost menu;
  menu.capture_available = true;  // the audio host runs
  menu.input_device_available = host.input_available;
  menu.capture = host.capture;
  menu.speaker = host.speaker;
  menu.output_commands = host.output_commands;
  menu.output_device_name = host.current_device_name;
  menu.output_route = host.output_route;
  menu.bus_layout_index = host.bus_layout_index;
  menu.bus_layouts = bus_layout_pairs(plugin.bus_layouts);
  menu.channel_count = host.channels;
  menu.midi_commands = parts.midi_input.commands;
  menu.midi_connected = parts.midi_input.port_names;
  menu.midi_channel = parts.midi_input.channel_filter;
  menu.midi_port_count = static_cast<std::size_t>(parts.midi_input.port_count);
  menu.computer_keyboard = parts.computer_keyboard;
  menu.list_devices = [](bool is_output) {
    return enumerate_devices(audio::system_backend(),
                             is_output ? audio::Direction::Output : audio::Direction::Input)
        .names;
  };
  menu.list_midi_inputs = [] { return midi_input_port_names(*make_system_midi_backend()); };
  return menu;
}

}  // namespace

void run_windowed(const HostSettings& options, const PluginType& plugin) {
  verbose_line("Plugin: " + std::string(plugin.descriptor.name));
  // The descriptor's "Fx" is an effect.
  const std::string_view category = plugin.descriptor.category;
  verbose_line("Category: " + std::string(category == "Fx" ? "effect" : category));
  // A failed audio start ends the process before any editor is made.
  auto host = start_audio(options, plugin, audio::system_backend());
  if (!host) exit_with_error(host.error(), 1);
  // Stays open while the headless run below sets up audio and MIDI afresh.
  MidiInputHandle midi = start_midi(options, 0, host->midi_queue);

  std::unique_ptr<Editor> editor;
  {
    // A poisoned lock is still used: the editor only needs the parameters.
    auto guard = host->plugin->lock();
    // An empty plug-in cell gives no editor, and so leads to the headless fallback.
    if (*guard) editor = (*guard)->create_editor();
  }
  if (!editor) {
    std::fputs("Plugin returned no editor - falling back to headless mode.\n", stderr);
    // The audio host is stopped first because run_headless starts its own. run_headless never
    // returns, so nothing below runs on this path.
    stop_audio_host(std::move(*host));
    run_headless(options, plugin);
  }
  // Checked before the window is built, with the same --headless hint that a later open_window
  // failure gives.
  if (auto missing = window::window_system_unavailable()) {
    exit_with_error(
        "no window can be opened: " + *missing + "; run with --headless to record without a window",
        1);
  }

  const EditorSize size = editor->editor_size();
  // The open callback holds a copy of this pointer, which keeps the environment alive for as long
  // as open_window keeps the callback.
  auto env = std::make_shared<WindowEnvironment>();
  env->can_resize = editor->editor_can_resize();
  env->creation_flag = editor->editor_creation_flag();
  StandaloneWindowParts& parts = env->parts;
  parts.plugin_name = std::string(plugin.descriptor.name);
  parts.capture = host->capture;
  parts.speaker = host->speaker;
  parts.plugin = host->plugin;
  parts.midi_queue = host->midi_queue;
  parts.transport = host->transport;
  parts.editor = std::move(editor);
  // One cell shared by the editor context and the window handler, starting at 0.
  parts.pending_resize = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The menu item and the keyboard shortcut flip this same cell; it starts from
  // options.qwerty_keys.
  parts.computer_keyboard = std::make_shared<std::atomic<bool>>(options.qwerty_keys);
  parts.midi_input = std::move(midi);
  parts.last_size = size;
  env->editor_messages = host->editor_messages;
  env->recording_fault = recording_fault_reader(host->output_fault, host->capture.cells);
  env->owner = preset_owner(plugin);
  env->presets_dir = options.presets_dir;
  env->menu = menu_host(*host, plugin, parts);

  // The window opens at the size the editor reports.
  const window::WindowOptions window_options{parts.plugin_name, static_cast<double>(size.width),
                                             static_cast<double>(size.height), std::nullopt};
  const Status opened = window::open_window(window_options, [env](window::Window& window) {
    return build_standalone_window(*env, window);
  });
  if (!opened) {
    exit_with_error("no window can be opened: " + opened.error() +
                        "; run with --headless to record without a window",
                    1);
  }
  // Reached only after the window's loop ends, so audio runs for the whole life of the window.
  stop_audio_host(std::move(*host));
  verbose_line("Goodbye!");
}

}  // namespace kovra::standalone
