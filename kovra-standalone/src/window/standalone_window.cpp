/*
 * Routes the top-level window's events: a close request lets a save in progress finish and ends
 * the process, a resize brings the editor to the new logical size and scale, and keys go either to
 * the window's shortcuts and computer keyboard or are left to the editor. on_key records in
 * key_routes_ where each key's press went, so that its release takes the same way. Each frame,
 * window_on_frame retitles the window when the requested capture source changes, applies a size
 * the editor asked for through pending_resize, and centres the editor once centring_ says it is
 * due.
 */
#include "kovra-standalone/src/window/standalone_window.hpp"

#include <string>
#include <utility>

#include "kovra-standalone/src/base/process_exit.hpp"
#include "kovra-standalone/src/base/verbose.hpp"
#include "kovra-standalone/src/window/computer_keys.hpp"
#include "kovra-standalone/src/window/editor_placement.hpp"
#include "kovra-standalone/src/window/host_commands.hpp"
#include "kovra-standalone/src/window/window_steps.hpp"
#include "kovra-standalone/src/window/window_title.hpp"
#include "platform/files/writes_in_progress.hpp"
#include "platform/numeric.hpp"

namespace kovra::standalone {
namespace {

using window::EventStatus;
using window::Key;

void request_capture_toggle(CaptureControl& capture, CaptureSource source) {
  const CaptureSource requested = capture.cells->requested.load(std::memory_order_relaxed);
  ask_capture_source(capture, requested == source ? CaptureSource::Off : source, "request");
}

}  // namespace

StandaloneWindow::StandaloneWindow(StandaloneWindowParts parts)
    : parts_(std::move(parts)), last_size_(parts_.last_size) {}

StandaloneWindow::~StandaloneWindow() {
  parts_.editor.reset();  // closes the editor and its window
  if (parts_.midi_input.stop) parts_.midi_input.stop->store(true);
}

EventStatus StandaloneWindow::window_on_event(window::Window& window, const window::Event& event) {
  if (std::holds_alternative<window::WindowWillClose>(event)) {
    // The process ends here without any teardown; only a save that is being written is let
    // finish, so no partial or temporary file stays behind.
    wait_for_file_writes(kCloseWaitForWrites);
    verbose_line("Goodbye!");
    exit_process(0);
  }
  if (const auto* resized = std::get_if<window::WindowResized>(&event)) {
    on_resized(window, *resized);
    return EventStatus::Ignored;
  }
  if (const auto* key = std::get_if<window::KeyboardEvent>(&event)) return on_key(*key);
  return EventStatus::Ignored;
}

bool StandaloneWindow::editor_typing() const {
  return parts_.editor && parts_.editor->editor_wants_text_input();
}

EventStatus StandaloneWindow::on_key(const window::KeyboardEvent& key) {
  // A key goes up where it went down: a note that sounds ends on its release even while a text
  // field has the focus by then, and a key typed into a field is let go there (the editor
  // would otherwise hold it down).
  KeyRoute& route = key_routes_[static_cast<std::size_t>(key.key)];
  if (key.pressed) {
    const EventStatus answer = on_key_press(key);
    // A captured press sends the release to the window; an ignored one leaves the release to the
    // editor.
    route = answer == EventStatus::Captured ? KeyRoute::Window : KeyRoute::Editor;
    return answer;
  }
  // Resetting to None means a second release without a new press is not routed by a stale entry;
  // with no recorded press, the release is the editor's only while a field is typing.
  const KeyRoute went = std::exchange(route, KeyRoute::None);
  if (went == KeyRoute::Editor || (went == KeyRoute::None && editor_typing())) {
    return EventStatus::Ignored;
  }
  // Releases of the Control shortcut keys stop here while Control is still held, so they never
  // reach computer_keyboard.
  if (key.modifiers.ctrl &&
      (key.key == Key::I || key.key == Key::D || key.key == Key::K || key.key == Key::O)) {
    return EventStatus::Captured;
  }
  return computer_keyboard(key);
}

EventStatus StandaloneWindow::on_key_press(const window::KeyboardEvent& key) {
  const bool ctrl = key.modifiers.ctrl;
  const bool shift = key.modifiers.shift;
  // While a text field of the editor has the focus, the keys that type (Space, the notes and
  // the octave keys) are the field's; only the Control shortcuts stay the window's.
  const bool typing = editor_typing();
  if (key.key == Key::Space) {
    if (typing) return EventStatus::Ignored;
    const bool playing = flip(parts_.transport->playing);
    verbose_line(std::string("transport: ") + (playing ? "playing" : "stopped"));
    return EventStatus::Captured;
  }
  // Checked before typing matters, so Ctrl+S saves even while a text field has the focus; Shift
  // picks Save As.
  if (key.key == Key::S && ctrl) {
    if (shift) {
      save_preset_as(*parts_.preset_hooks);
    } else {
      save_current_preset(*parts_.preset_hooks);
    }
    return EventStatus::Captured;
  }
  // The other Control shortcuts also work while typing; keys not listed fall through.
  if (ctrl) {
    switch (key.key) {
      case Key::I:
        request_capture_toggle(parts_.capture, CaptureSource::DeviceInput);
        return EventStatus::Captured;
      case Key::D:
        request_capture_toggle(parts_.capture, CaptureSource::DesktopOutput);
        return EventStatus::Captured;
      case Key::K:
        toggle_computer_keyboard(*parts_.computer_keyboard, "request");
        return EventStatus::Captured;
      case Key::O:
        toggle_output(*parts_.speaker, "request");
        return EventStatus::Captured;
      default:
        break;
    }
  }
  if (typing) return EventStatus::Ignored;
  return computer_keyboard(key);
}

EventStatus StandaloneWindow::computer_keyboard(const window::KeyboardEvent& key) {
  // With the computer keyboard off, every key here is ignored, releases included.
  if (!parts_.computer_keyboard->load(std::memory_order_relaxed)) return EventStatus::Ignored;
  if (key.pressed && (key.key == Key::X || key.key == Key::Z)) {
    // Example: octave 0 and X gives 1; at kHighestOctave, X leaves the octave unchanged.
    const int shifted = octave_ + (key.key == Key::X ? 1 : -1);
    octave_ =
        static_cast<std::int8_t>(std::clamp(shifted, int{kLowestOctave}, int{kHighestOctave}));
    return EventStatus::Captured;
  }
  const auto base = computer_key_base_note(key.key);
  if (!base) return EventStatus::Ignored;
  const std::uint8_t note = computer_key_note(*base, octave_);
  if (key.pressed) {
    parts_.midi_queue->push(NoteOn{0, note, kComputerKeyVelocity}, 0);
  } else {
    parts_.midi_queue->push(NoteOff{0, note, 0}, 0);
  }
  return EventStatus::Captured;
}

void StandaloneWindow::on_resized(window::Window& window, const window::WindowResized& resized) {
  // Each resize tells centring_ when the size changed, which window_on_frame later checks with
  // due.
  centring_.size_changed(std::chrono::steady_clock::now());
  const double s = resized.scale;
  Editor& editor = *parts_.editor;
  // last_scale_ starts at 0, so the first positive scale always sends the hints; after that only a
  // changed scale does.
  if (editor.editor_can_resize() && s > 0.0 && s != last_scale_) {
    set_editor_size_hints(window.native(), editor, s);
    last_scale_ = s;
  }
  // Example: 1500 x 900 physical pixels at scale 1.5 gives 1000 x 600; with no positive scale the
  // physical size is used as it is.
  EditorSize logical{resized.physical_width, resized.physical_height};
  if (s > 0.0) {
    logical = {saturate_round<std::uint32_t>(resized.physical_width / s),
               saturate_round<std::uint32_t>(resized.physical_height / s)};
  }
  // A zero dimension or an unchanged size is not passed to the editor, so it is not told the same
  // size twice.
  if (logical.width != 0 && logical.height != 0 && !(logical == last_size_)) {
    last_size_ = logical;
    editor.editor_set_size(logical.width, logical.height);
  }
}

void StandaloneWindow::window_on_frame(window::Window& window) {
  const auto now = std::chrono::steady_clock::now();
  // Any requested value other than the two capture sources shows as Off, and the title is only
  // rewritten when that shown value changes.
  CaptureSource shown = parts_.capture.cells->requested.load(std::memory_order_relaxed);
  if (shown != CaptureSource::DeviceInput && shown != CaptureSource::DesktopOutput) {
    shown = CaptureSource::Off;
  }
  if (shown != title_source_) {
    show_window_title(window.native(), window_title(parts_.plugin_name, shown));
    title_source_ = shown;
  }

  // Width sits in the high 32 bits, height in the low 32: 800 x 600 arrives as (800 << 32) | 600.
  // Exchanging with 0 consumes the request so it is applied once; 0 means none.
  const std::uint64_t pending = parts_.pending_resize->exchange(0, std::memory_order_relaxed);
  const EditorSize wanted{static_cast<std::uint32_t>(pending >> 32),
                          static_cast<std::uint32_t>(pending)};
  if (pending != 0 && wanted.width != 0 && wanted.height != 0 && !(wanted == last_size_)) {
    window.resize(wanted.width, wanted.height);
    last_size_ = wanted;
    parts_.editor->editor_set_size(wanted.width, wanted.height);
    centring_.size_changed(now);
  }

  // Only an editor that can resize is re-centred.
  if (parts_.editor->editor_can_resize() && centring_.due(now)) {
    centre_editor_window(window.native());
  }
}

}  // namespace kovra::standalone
