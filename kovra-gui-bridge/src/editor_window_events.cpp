// The editor window handler's side of window events: keys, pointer, wheel and file drags become
// GUI input for the next pass, and window resizes become the size the editor wants (fitted to its
// limits and aspect ratio) and, unless the editor's scale is fixed, its scale.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kovra-gui-bridge/src/editor_scale.hpp"
#include "kovra-gui-bridge/src/editor_window_handler.hpp"
#include "platform/files/path_text.hpp"
#include "platform/numeric.hpp"
#include "platform/text/unicode.hpp"

namespace kovra::gui {
namespace {

// A wheel step counted in lines becomes this many points, so a scroll of 3 lines moves the view 60
// points; pixel deltas pass through unscaled.
constexpr float kPointsPerLine = 20.0f;

std::uint32_t clamp_extent(std::uint32_t value, std::uint32_t lo, std::uint32_t hi) {
  // Raising to lo first and then capping at hi means hi wins when the limits cross: value 7, lo 5,
  // hi 3 gives 3.
  return std::min(std::max(value, lo), hi);
}

bool is_control_character(char32_t c) {
  // C0 controls, DEL and the C1 range are dropped from typed text; space (0x20) and everything
  // above 0x9F count as printable.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

Modifiers gui_modifiers(const window::Modifiers& m) {
  return {m.alt, m.ctrl, m.shift, false, m.ctrl};
}

std::optional<PointerButton> gui_button(window::MouseButton button) {
  switch (button) {
    case window::MouseButton::Left:
      return PointerButton::Primary;
    case window::MouseButton::Right:
      return PointerButton::Secondary;
    case window::MouseButton::Middle:
      return PointerButton::Middle;
    case window::MouseButton::Back:
      return PointerButton::Extra1;
    case window::MouseButton::Forward:
      return PointerButton::Extra2;
    case window::MouseButton::Other:
      break;
  }
  return std::nullopt;
}

std::vector<std::string> path_texts(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const auto& file : files) out.push_back(path_to_utf8(file));
  return out;
}

}  // namespace

// Named keys map directly; other keys map by the single byte they type, or by position when they
// type nothing, and text of two or more bytes gives no key. The arithmetic assumes consecutive
// letter and digit values in both enums.
std::optional<GuiKey> key_from_char(const window::KeyboardEvent& event) {
  using window::Key;
  switch (event.key) {
    case Key::Enter:
    case Key::NumpadEnter:
      return GuiKey::Enter;
    case Key::Tab:
      return GuiKey::Tab;
    case Key::Backspace:
      return GuiKey::Backspace;
    case Key::Delete:
      return GuiKey::Delete;
    case Key::Escape:
      return GuiKey::Escape;
    case Key::ArrowDown:
      return GuiKey::ArrowDown;
    case Key::ArrowLeft:
      return GuiKey::ArrowLeft;
    case Key::ArrowRight:
      return GuiKey::ArrowRight;
    case Key::ArrowUp:
      return GuiKey::ArrowUp;
    case Key::Home:
      return GuiKey::Home;
    case Key::End:
      return GuiKey::End;
    case Key::PageUp:
      return GuiKey::PageUp;
    case Key::PageDown:
      return GuiKey::PageDown;
    default:
      break;
  }
  char c = 0;
  // A one-byte text wins over position: a key typing 'q' becomes GuiKey::Q wherever it sits, and
  // Key::C with empty text gives 'a' + 2 = 'c'.
  if (event.text.size() == 1) {
    c = event.text[0];
  } else if (event.text.empty()) {
    if (event.key >= Key::A && event.key <= Key::Z) {
      c = static_cast<char>('a' + (static_cast<int>(event.key) - static_cast<int>(Key::A)));
    } else if (event.key >= Key::Digit0 && event.key <= Key::Digit9) {
      c = static_cast<char>('0' + (static_cast<int>(event.key) - static_cast<int>(Key::Digit0)));
    }
  }
  if (c >= '0' && c <= '9') {
    return static_cast<GuiKey>(static_cast<int>(GuiKey::Num0) + (c - '0'));
  }
  // Folding to upper case makes 'q' and 'Q' the same key; punctuation such as ';' falls through to
  // nullopt.
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<GuiKey>(static_cast<int>(GuiKey::A) + (c - 'A'));
  return std::nullopt;
}

// Example: 1000x600 physical at scale 2 gives 500x300; at 16:9 the fitted height 500*9/16 = 281
// fits under 300, giving 500x281, while at 4:3 the fitted height 375 exceeds 300, so the width
// becomes 300*4/3 = 400 instead.
EditorSize logical_size_for_window(std::uint32_t pw, std::uint32_t ph, double s, EditorSize min,
                                   EditorSize max, std::optional<EditorSize> aspect) {
  const float scale = static_cast<float>(s);
  std::uint32_t w = saturate_round<std::uint32_t>(static_cast<float>(pw) / scale);
  std::uint32_t h = saturate_round<std::uint32_t>(static_cast<float>(ph) / scale);
  // A zero minimum is raised to 1, so the lower bound never lets an extent fall to 0.
  w = clamp_extent(w, std::max(min.width, 1u), max.width);
  h = clamp_extent(h, std::max(min.height, 1u), max.height);
  if (aspect && aspect->width != 0 && aspect->height != 0) {
    // The products are taken in 64 bits so w*b cannot wrap before the division; the quotient is
    // saturated back to 32 bits and kept at least 1.
    const std::uint64_t a = aspect->width;
    const std::uint64_t b = aspect->height;
    const std::uint32_t fitted_h =
        std::max<std::uint32_t>(1, saturate_cast<std::uint32_t>(std::uint64_t{w} * b / a));
    if (fitted_h <= h) {
      // Clamping again after the fit can break the ratio when the limits leave no room for it.
      h = clamp_extent(fitted_h, std::max(min.height, 1u), max.height);
    } else {
      const std::uint32_t fitted_w =
          std::max<std::uint32_t>(1, saturate_cast<std::uint32_t>(std::uint64_t{h} * a / b));
      w = clamp_extent(fitted_w, std::max(min.width, 1u), max.width);
    }
  }
  return {w, h};
}

void EditorWindowHandler::take_modifiers(const window::Modifiers& modifiers) {
  modifiers_ = gui_modifiers(modifiers);
}

// Input events are captured and queued for the next GUI pass; pointer entry and resizes report
// Ignored, and drags report AcceptDrop only while they carry at least one file.
window::EventStatus EditorWindowHandler::editor_on_event(window::Window& window,
                                                         const window::Event& event) {
  using window::EventStatus;
  if (const auto* key = std::get_if<window::KeyboardEvent>(&event)) return on_key(*key);
  if (const auto* moved = std::get_if<window::PointerMoved>(&event)) {
    take_modifiers(moved->modifiers);
    move_pointer(moved->position, modifiers_);
    return EventStatus::Captured;
  }
  if (const auto* press = std::get_if<window::ButtonPressed>(&event)) {
    return on_button(press->button, press->modifiers, true);
  }
  if (const auto* release = std::get_if<window::ButtonReleased>(&event)) {
    return on_button(release->button, release->modifiers, false);
  }
  if (const auto* wheel = std::get_if<window::WheelScrolled>(&event)) return on_wheel(*wheel);
  if (std::holds_alternative<window::PointerEntered>(event)) return EventStatus::Ignored;
  if (std::holds_alternative<window::PointerLeft>(event)) {
    events_.emplace_back(std::in_place_type<PointerGoneEvent>, PointerGoneEvent{});
    return EventStatus::Captured;
  }
  if (const auto* entered = std::get_if<window::DragEntered>(&event)) {
    return on_drag_over(entered->position, entered->files);
  }
  if (const auto* moved = std::get_if<window::DragMoved>(&event)) {
    return on_drag_over(moved->position, moved->files);
  }
  if (std::holds_alternative<window::DragLeft>(event)) {
    // Leaving with a drag drops the hovered files, and the pass sees the pointer gone as for
    // PointerLeft.
    hovered_files_.clear();
    events_.emplace_back(std::in_place_type<PointerGoneEvent>, PointerGoneEvent{});
    return EventStatus::Captured;
  }
  if (const auto* dropped = std::get_if<window::DragDropped>(&event)) {
    // The drop position goes first so the pass sees the pointer where the files landed;
    // run_gui_pass hands the dropped files over once.
    move_pointer(dropped->position, std::nullopt);
    hovered_files_.clear();
    dropped_files_ = path_texts(dropped->files);
    return dropped_files_.empty() ? EventStatus::Ignored : EventStatus::AcceptDrop;
  }
  if (const auto* resized = std::get_if<window::WindowResized>(&event)) {
    return on_resized(window, *resized);
  }
  return EventStatus::Ignored;
}

window::EventStatus EditorWindowHandler::on_key(const window::KeyboardEvent& key) {
  take_modifiers(key.modifiers);
  // Text is typed only on a press without Ctrl, so Ctrl+C yields a key event but no 'c' text; key
  // events go out for press and release alike.
  if (key.pressed && !key.modifiers.ctrl) type_text(key.text);
  if (const std::optional<GuiKey> gui_key = key_as_pressed(key)) {
    events_.emplace_back(std::in_place_type<KeyEvent>,
                         KeyEvent{*gui_key, key.pressed, key.repeat, modifiers_});
  }
  return window::EventStatus::Captured;
}

// Each printable character of a key's text, one text event apiece.
void EditorWindowHandler::type_text(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    // Decoding steps by each char's byte length; invalid sequences and control characters are
    // skipped but still stepped over.
    const Utf8Char c = decode_utf8_at(text, i);
    if (c.valid && !is_control_character(c.code)) {
      events_.emplace_back(std::in_place_type<TextEvent>, TextEvent{text.substr(i, c.length)});
    }
    i += c.length;
  }
}

// A key goes up as the key it went down as: the release carries no text, and by position alone
// it would be another key on layouts other than QWERTY (Z and Y on QWERTZ).
std::optional<GuiKey> EditorWindowHandler::key_as_pressed(const window::KeyboardEvent& key) {
  const auto physical = static_cast<std::size_t>(key.key);
  std::optional<GuiKey> gui_key = key_from_char(key);
  // Only keys whose enum value is below 256, the size of pressed_as_, are remembered; a press
  // records its mapping even when nullopt.
  if (physical < pressed_as_.size()) {
    if (key.pressed) {
      pressed_as_[physical] = gui_key;
    } else if (pressed_as_[physical]) {
      // The release reuses the press's key and clears the slot, so a second release falls back to
      // key_from_char.
      gui_key = pressed_as_[physical];
      pressed_as_[physical].reset();
    }
  }
  return gui_key;
}

// Pointer motion without modifiers comes from a file drag, which carries none.
void EditorWindowHandler::move_pointer(const window::Point& position,
                                       std::optional<Modifiers> modifiers) {
  // Button events carry this stored position rather than one of their own.
  pointer_x_ = static_cast<float>(position.x);
  pointer_y_ = static_cast<float>(position.y);
  events_.emplace_back(std::in_place_type<PointerMovedEvent>,
                       PointerMovedEvent{pointer_x_, pointer_y_, modifiers});
}

window::EventStatus EditorWindowHandler::on_button(window::MouseButton button,
                                                   const window::Modifiers& modifiers,
                                                   bool pressed) {
  take_modifiers(modifiers);
  if (auto which = gui_button(button)) {
    events_.emplace_back(std::in_place_type<PointerButtonEvent>,
                         PointerButtonEvent{pointer_x_, pointer_y_, *which, pressed, modifiers_});
  }
  return window::EventStatus::Captured;
}

window::EventStatus EditorWindowHandler::on_wheel(const window::WheelScrolled& wheel) {
  take_modifiers(wheel.modifiers);
  const float factor = wheel.unit == window::WheelScrolled::Unit::Lines ? kPointsPerLine : 1.0f;
  events_.emplace_back(std::in_place_type<WheelEvent>,
                       WheelEvent{static_cast<float>(wheel.dx) * factor,
                                  static_cast<float>(wheel.dy) * factor, modifiers_});
  return window::EventStatus::Captured;
}

window::EventStatus EditorWindowHandler::on_drag_over(
    const window::Point& position, const std::vector<std::filesystem::path>& files) {
  // Drag motion moves the pointer without modifiers; the file list is re-read each time, and an
  // empty one refuses the drop.
  move_pointer(position, std::nullopt);
  hovered_files_ = path_texts(files);
  return hovered_files_.empty() ? window::EventStatus::Ignored : window::EventStatus::AcceptDrop;
}

// With a fixed scale, a resize whose scale differs from the cell's by more than 0.001 only pushes
// the window back and is otherwise dropped. Else the physical size, last window scale and logical
// size are recorded, the scale cell follows unless fixed, and the size cell receives the logical
// size.
window::EventStatus EditorWindowHandler::on_resized(window::Window& window,
                                                    const window::WindowResized& resized) {
  const double s = resized.scale;
  const double cell_scale = in_.scale_cell->load(std::memory_order_relaxed);
  if (in_.scale_fixed &&
      std::fabs(static_cast<float>(cell_scale) - static_cast<float>(s)) > 0.001f) {
    // The window drifted from the editor's scale: bring it back.
    if (is_valid_scale(cell_scale) && std::fabs(cell_scale - window.scale()) >= DBL_EPSILON) {
      window.set_scale(cell_scale);
    }
    return window::EventStatus::Ignored;
  }
  const EditorSize physical_size{resized.physical_width, resized.physical_height};
  // The window's first size is no resize: its first frame is painted at once.
  if (!(physical_size == window_physical_) && painted_) size_changed_at_ = clock_.now();
  window_physical_ = physical_size;
  if (is_valid_scale(s)) set_last_window_scale(s);
  const EditorSize logical = logical_size_for_window(physical_size.width, physical_size.height, s,
                                                     in_.min_size, in_.max_size, in_.aspect_ratio);
  if (!in_.scale_fixed) {
    if (is_valid_scale(s)) {
      in_.scale_cell->store(s, std::memory_order_relaxed);
    } else {
      // A bad scale is only logged; the cell keeps its previous value.
      warn_bad_scale(s);
    }
  }
  window_logical_ = logical;
  // take_pending_size treats a zero side as nothing pending and applies any other size that
  // differs from the current one.
  in_.size_cell->store(pack_size(logical.width, logical.height), std::memory_order_relaxed);
  return window::EventStatus::Ignored;
}

}  // namespace kovra::gui
