// The interface through which a host drives a plug-in's editor: its size and size rules, opening
// it as a child of the host's window with a host context, and closing it. A plug-in without an
// editor answers create_editor with none, and the host runs without a window. The host owns the
// editor; destroying it closes it. This lives in the core, not in the GUI bridge, because a host
// must not depend on the bridge.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "kovra-core/src/host_context.hpp"

namespace kovra {

struct EditorSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const EditorSize&, const EditorSize&) = default;
};

// A size limit of this value means no limit in that direction.
inline constexpr std::uint32_t kNoSizeLimit = std::numeric_limits<std::uint32_t>::max();

// The host's window the editor opens inside: an X11 window id on Linux, the HWND as a number on
// Windows (in the same field).
struct ParentWindow {
  std::uint64_t x11_window = 0;
};

// RGBA, 8 bits per channel, rows top to bottom without padding.
struct EditorScreenshot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Operations in their table order.
class Editor {
 public:
  virtual ~Editor() = default;

  virtual EditorSize editor_size() const = 0;                                       // 0
  virtual void open_editor_window(ParentWindow parent, EditorContext context) = 0;  // 1
  virtual void close_editor() = 0;                                                  // 2
  virtual void editor_noop_hook() {}                                                // 3
  // Both non-zero: becomes the editor's size (its window follows) and answers true.
  virtual bool editor_set_size(std::uint32_t width, std::uint32_t height) = 0;  // 4
  virtual bool editor_can_resize() const { return false; }                      // 5
  // Whether a resizable editor's host window keeps its maximise control.
  virtual bool editor_creation_flag() const { return false; }                             // 6
  virtual EditorSize editor_min_size() const { return {1, 1}; }                           // 7
  virtual EditorSize editor_max_size() const { return {kNoSizeLimit, kNoSizeLimit}; }     // 8
  virtual std::optional<EditorSize> editor_resize_step() const { return std::nullopt; }   // 9
  virtual std::optional<EditorSize> editor_aspect_ratio() const { return std::nullopt; }  // 10
  virtual bool editor_spare_flag() const { return false; }                                // 11
  virtual void editor_set_scale(double /*scale*/) {}                                      // 12
  virtual void use_platform_scale(bool /*on*/) {}                                         // 13
  virtual void notify_editor_ui() {}                                                      // 14
  // One frame rendered without window or host; none when no GPU can be had.
  virtual std::optional<EditorScreenshot> editor_screenshot() { return std::nullopt; }  // 15
  // True while a text field of the editor has the keyboard focus or a popup of it (a drop-down
  // list, a menu, a dialog) is open: the host's own keys that type text or play notes are then
  // left to the editor. Any thread may ask.
  virtual bool editor_wants_text_input() const { return false; }  // 16
};

}  // namespace kovra
