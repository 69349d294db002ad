// Headless GUI test harness: a real GUI context without a GPU, driven frame by frame with scripted
// pointer and key input on a scripted clock, with read-back of what each pass laid out and drew.
//
//   GuiHarness gui;                       // 1040 x 600 points, scale 1, editor font installed
//   gui.click(100, 40);                   // queued; fed one transition per frame
//   gui.run_until_idle([&] { draw_my_panel(); });
//   EXPECT_TRUE(gui.item("SAVE"));        // rectangle, id, status of the item labelled "SAVE"
//   EXPECT_TRUE(gui.drew_text("SAVE"));   // a text the pass drew (decoded from its draw lists)
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovra-gui-bridge/imgui/item_hooks.hpp"
#include "kovra-gui-bridge/src/gui_context.hpp"

namespace kovra::gui::testing {

// One item the last pass laid out.
struct HarnessItem {
  ImGuiID id = 0;
  ImRect rect;
  std::string label;  // empty for items that reported no label
  ImGuiItemStatusFlags status = 0;
};

class GuiHarness : public ItemListener {
 public:
  explicit GuiHarness(float width = 1040, float height = 600, float scale = 1.0f,
                      bool editor_font = true);
  ~GuiHarness() override;

  GuiContext& context() { return context_; }
  ImGuiIO& io();

  // Scripted clock: every frame advances it by frame_step (default 1/60 s).
  void set_frame_step(double seconds) { frame_step_ = seconds; }
  void advance_time(double seconds) { time_ += seconds; }
  double time() const { return time_; }
  void set_size(float width, float height) { width_ = width, height_ = height; }
  void set_scale(float scale) { scale_ = scale; }

  // Scripted input, queued as bridge events (the input adapter feeds them).
  Modifiers modifiers;  // applied to the events below
  void push(GuiEvent event);
  void move_to(float x, float y);
  void press(PointerButton button = PointerButton::Primary);
  void release(PointerButton button = PointerButton::Primary);
  void click(float x, float y, PointerButton button = PointerButton::Primary);
  void drag(float x0, float y0, float x1, float y1, int steps = 4);
  void key(GuiKey key, bool pressed);
  void tap(GuiKey key);  // press and release
  void type(std::string_view text);
  void wheel(float dx_points, float dy_points);
  void pointer_gone();
  // Files dragged over the window (delivered with every frame while set), and files dropped,
  // delivered with the next frame only.
  std::vector<std::string> hovered_files;
  void drop(std::vector<std::string> files) { dropped_files_ = std::move(files); }

  // One pass with the UI; returns its paint data (also kept as last_paint()). A failed GUI check
  // inside the pass fails the test with its message.
  const PaintFrame& frame(const std::function<void()>& ui);
  void frames(int count, const std::function<void()>& ui);
  // Runs passes until the input queue is empty plus one more (at most `limit` passes).
  void run_until_idle(const std::function<void()>& ui, int limit = 100);

  // Read-back of the last pass.
  const PaintFrame& last_paint() const { return paint_; }
  const std::vector<HarnessItem>& items() const { return items_; }
  std::optional<HarnessItem> item(std::string_view label) const;
  // The text the pass drew, one entry per run of glyphs on a line (decoded from the draw lists,
  // so widget labels and text painted straight into a draw list count alike).
  const std::vector<std::string>& texts() const { return texts_; }
  // Whether the pass drew `text` as a text of its own, not as a part of a longer one ("1" is
  // not found in "12", nor "-1:15" in "-1:15.25"): a whole run of glyphs, or a part of a run
  // that gaps of at least two spaces set off (items side by side decode into one run).
  bool drew_text(std::string_view text) const;
  // Whether some run of drawn text contains `part`, for texts whose rest does not matter.
  bool drew_text_containing(std::string_view part) const;
  // All vertices of the last pass, in points.
  std::vector<gpu::UiVertex> vertices() const;
  // Vertices of the last pass whose colour is `rgba` (packed as ImGui packs: IM_COL32).
  std::size_t count_vertices_with_colour(std::uint32_t rgba) const;

  void item_added(const ImRect& rect, ImGuiID id) override;
  void item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags flags) override;

 private:
  std::vector<std::string> decode_texts() const;

  GuiContext context_;
  float width_, height_, scale_;
  double time_ = 0.0;
  double frame_step_ = 1.0 / 60.0;
  float pointer_x_ = 0, pointer_y_ = 0;
  std::vector<GuiEvent> pending_;
  std::vector<std::string> dropped_files_;
  PaintFrame paint_;
  std::vector<HarnessItem> items_;
  std::vector<std::string> texts_;
};

}  // namespace kovra::gui::testing
