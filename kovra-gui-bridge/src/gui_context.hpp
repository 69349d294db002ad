// One GUI context of the bridge: the Dear ImGui context plus what the bridge keeps with it (font
// definitions and baked fonts, texture ids and their pending changes, the input queue, the clock).
//
// A pass is begin_frame, the UI's ImGui calls, end_frame (or run_pass, which also catches a failed
// GUI check and recovers the context). The context is current on the calling thread during a
// pass; two contexts may run passes on two threads at the same time.
#pragma once

#include <imgui.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovra-gui-bridge/imgui/char_hooks.hpp"
#include "kovra-gui-bridge/src/font.hpp"
#include "kovra-gui-bridge/src/input.hpp"
#include "kovra-gui-bridge/src/paint_data.hpp"
#include "platform/result.hpp"

namespace kovra::gui {

struct FrameInput {
  float width = 0, height = 0;    // screen size in points
  float pixels_per_point = 1.0f;  // the editor scale
  double time = 0.0;              // seconds on a monotonic clock; DeltaTime = time - last time
  std::vector<GuiEvent> events;   // appended to the input queue, then fed (one transition a frame)
  std::vector<std::string> hovered_files;
  std::vector<std::string> dropped_files;
};

// Whether a text field of the library context `g` holds the keyboard focus (it is the active
// item); read between passes or during one.
bool text_field_focused(const ImGuiContext& g);

// Whether a popup (a drop-down list, a menu, a dialog) of the library context `g` is open.
bool popup_open(const ImGuiContext& g);

// Seconds until the caret of the focused text field of `g` next appears or disappears; none
// when the caret does not blink.
std::optional<double> caret_blink_delay(const ImGuiContext& g);

// At most this many characters are baked from the on-demand fonts: each costs a glyph at every
// baked size, and the atlas must stay within a texture.
inline constexpr std::size_t kMaxOnDemandChars = 512;

class GuiContext : private CharListener {
 public:
  GuiContext();
  ~GuiContext() override;
  GuiContext(const GuiContext&) = delete;
  GuiContext& operator=(const GuiContext&) = delete;

  ImGuiContext* imgui() const { return context_; }
  // The context whose pass runs on this thread (nullptr outside a pass).
  static GuiContext* current();

  // Styles are applied to the ImGui style (colours, sizes) before or between passes.
  ImGuiStyle& style();

  void set_font_definitions(FontDefinitions definitions);
  const FontDefinitions& font_definitions() const { return fonts_; }
  ImFont* font(FontFamily family, float size_points) const;
  // The characters the on-demand fonts are baked for (sorted): those the texts of the passes so
  // far held that the other fonts lack. When a pass meets new ones, the atlas is re-baked with
  // them at the start of the next pass (glyphs_pending() until then) and a redraw is requested.
  const std::vector<ImWchar>& on_demand_chars() const { return on_demand_; }
  bool glyphs_pending() const { return fonts_dirty_; }
  // Bakes the fonts for passes at this scale now rather than in the first pass.
  void prepare_fonts(float pixels_per_point);

  // Textures of the UI's own (images): ids are never reused; the changes travel with the next
  // PaintFrame.
  TextureId create_texture(std::uint32_t width, std::uint32_t height,
                           std::span<const std::uint8_t> rgba);
  void update_texture(TextureId id, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                      std::uint32_t height, std::span<const std::uint8_t> rgba);
  void free_texture(TextureId id);

  InputAdapter& input() { return input_; }
  // Events still queued after the last pass: run another pass soon.
  bool input_pending() const { return input_.has_pending(); }

  // Files of the current pass's input.
  const std::vector<std::string>& hovered_files() const { return hovered_files_; }
  const std::vector<std::string>& dropped_files() const { return dropped_files_; }

  void begin_frame(FrameInput input);
  PaintFrame end_frame();
  // begin_frame, ui(), end_frame. A GuiAssertError (or any exception) from the pass is caught:
  // the context is recovered (open windows and stacks closed) and the error returned.
  Result<PaintFrame> run_pass(FrameInput input, const std::function<void()>& ui);
  // After an exception between begin_frame and end_frame: closes what the pass left open (or, if
  // that fails too, starts over with a fresh library context) and leaves the pass.
  void abandon_pass();

  // Whether the context needs another frame soon (queued input, an item held). A text field that
  // merely holds the focus does not: its caret is redrawn at its blink times (end_frame asks
  // for those).
  bool wants_redraw() const;
  // A text field holds the keyboard focus.
  bool text_field_focused() const { return kovra::gui::text_field_focused(*context_); }
  // Asks, during a pass, for a redraw after the given seconds (the smallest request of the pass
  // wins); end_frame reports it as PaintFrame::redraw_after.
  void request_redraw_after(double seconds);
  // Asks, during a pass, to be asked again after the given seconds whether anything drawn would
  // change (EditorUi::recheck); the smallest request of the pass wins. Reported as
  // PaintFrame::check_after.
  void request_check_after(double seconds);

  // Pixels per point of the current (or last) pass.
  float pixels_per_point() const { return pixels_per_point_; }

 private:
  void create_imgui();
  void bake_fonts(float pixels_per_point);
  void leave();
  void char_decoded(unsigned int codepoint) override;
  void take_pass_chars();
  void bake_family(ImFontAtlas* atlas, FontFamily family, float pixels_per_point);
  void upload_atlas(ImFontAtlas* atlas);
  void clear_pass_chars();

  ImGuiContext* context_ = nullptr;
  FontDefinitions fonts_;
  bool fonts_dirty_ = true;
  float baked_scale_ = 0.0f;
  struct BakedFont {
    FontFamily family;
    float size;
    ImFont* font;
  };
  std::vector<BakedFont> baked_;
  // Characters of the on-demand fonts: the ones asked for (a set of the 16-bit characters the
  // library draws), those baked (at most kMaxOnDemandChars of them), and those the current pass
  // decoded that the other fonts lack.
  bool has_on_demand_ = false;
  std::array<const ImFont*, 2> coverage_{};  // a baked font of each family
  std::bitset<0x10000> on_demand_asked_;
  std::vector<ImWchar> on_demand_;
  std::vector<ImWchar> on_demand_ranges_;  // glyph ranges of the on-demand fonts
  std::vector<ImWchar> editor_ranges_;     // of the others: the editor's plus the on-demand ones
  std::bitset<0x10000> pass_bits_;
  std::vector<ImWchar> pass_chars_;
  CharListener* previous_listener_ = nullptr;
  TextureId atlas_texture_ = 0;
  TextureChanges pending_textures_;
  InputAdapter input_;
  std::optional<double> last_time_;
  std::vector<std::string> hovered_files_;
  std::vector<std::string> dropped_files_;
  std::optional<double> redraw_after_;
  std::optional<double> check_after_;
  float pixels_per_point_ = 1.0f;
  GuiContext* previous_current_ = nullptr;
  ImGuiContext* previous_imgui_ = nullptr;
};

}  // namespace kovra::gui
