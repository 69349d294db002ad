// StandaloneWindow: the handler of the standalone host's top-level window. It gives the program
// its keyboard (transport, preset saves, output on and off, the capture source, a computer
// keyboard of 17 notes), ends the program on a close request, keeps the editor in step with the
// window's size and scale, passes the editor's resize requests to the window, keeps the editor
// centred and shows the requested capture source in the title. Runs on the window's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kovra-core/src/editor.hpp"
#include "kovra-standalone/src/base/speaker_flags.hpp"
#include "kovra-standalone/src/audio/transport_state.hpp"
#include "kovra-standalone/src/capture/capture_control.hpp"
#include "kovra-standalone/src/base/capture_source.hpp"
#include "kovra-standalone/src/midi/midi.hpp"
#include "kovra-standalone/src/midi/midi_queue.hpp"
#include "kovra-standalone/src/presets/presets.hpp"
#include "kovra-standalone/src/base/plugin_cell.hpp"
#include "kovra-standalone/src/window/editor_placement.hpp"
#include "platform/window/window.hpp"

namespace kovra::standalone {

// How long a close request waits for a save that is being written.
inline constexpr std::chrono::milliseconds kCloseWaitForWrites{2000};

struct StandaloneWindowParts {
  std::string plugin_name;
  CaptureControl capture;
  std::shared_ptr<SpeakerFlags> speaker;
  std::shared_ptr<PluginCell> plugin;
  std::shared_ptr<MidiEventQueue> midi_queue;
  std::shared_ptr<TransportState> transport;
  std::unique_ptr<Editor> editor;
  std::shared_ptr<std::atomic<std::uint64_t>> pending_resize;
  std::shared_ptr<std::atomic<bool>> computer_keyboard;
  // Shared with the menu bar, which loads presets and so moves the current preset.
  std::shared_ptr<PresetHooks> preset_hooks;
  MidiInputHandle midi_input;
  EditorSize last_size;
};

class StandaloneWindow final : public window::WindowHandler {
 public:
  explicit StandaloneWindow(StandaloneWindowParts parts);
  // Closes the editor and stops the MIDI input.
  ~StandaloneWindow() override;

  void on_frame(window::Window& window) override { window_on_frame(window); }
  window::EventStatus on_event(window::Window& window, const window::Event& event) override {
    return window_on_event(window, event);
  }

  void window_on_frame(window::Window& window);
  window::EventStatus window_on_event(window::Window& window, const window::Event& event);

  // For tests.
  std::int8_t octave() const { return octave_; }
  EditorSize last_size() const { return last_size_; }

 private:
  // Where a key's press went, so that its release follows it.
  enum class KeyRoute : std::uint8_t { None, Window, Editor };

  bool editor_typing() const;
  window::EventStatus on_key(const window::KeyboardEvent& key);
  window::EventStatus on_key_press(const window::KeyboardEvent& key);
  window::EventStatus computer_keyboard(const window::KeyboardEvent& key);
  void on_resized(window::Window& window, const window::WindowResized& resized);

  StandaloneWindowParts parts_;
  EditorSize last_size_;
  double last_scale_ = 0.0;
  CaptureSource title_source_ = CaptureSource::Off;
  CentringSchedule centring_;
  std::int8_t octave_ = 0;
  std::array<KeyRoute, 256> key_routes_{};
};

}  // namespace kovra::standalone
